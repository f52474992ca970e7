// Which of the shell's own operations a page may call: by window label and by
// the kind of content the page is.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.h"

namespace tessmaren::shell {

enum class ContentKind { local, remote };

// A window or web view label pattern: label characters (letters, digits,
// '-', '/', ':', '_') and the wildcards '*' (any run) and '?' (one character).
class LabelPattern {
 public:
  static Result<LabelPattern> parse(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  explicit LabelPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct ExecutionContext {
  ContentKind kind = ContentKind::local;
  std::vector<std::string> remote_url_patterns;  // for remote entries: URL globs
};

struct OperationGrant {
  ExecutionContext context;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::string> scope;
};

struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  ContentKind content = ContentKind::remote;
  std::string_view url;
};

struct GrantTable {
  std::map<std::string, std::vector<OperationGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<OperationGrant>, std::less<>> denied;
  bool has_own_command_manifest = false;

  // Whether a grant covers the namespaced command for this caller, and no
  // denial does.
  bool allows(std::string_view command, const CallSite& site) const;
};

bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace tessmaren::shell
