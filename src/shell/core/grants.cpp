#include "shell/core/grants.h"

namespace tessmaren::shell {
namespace {

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  for (const auto& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

bool grant_fits(const OperationGrant& g, const CallSite& site) {
  if (!any_matches(g.windows, site.window_label) && !any_matches(g.webviews, site.webview_label))
    return false;
  if (g.context.kind != site.content) return false;
  if (g.context.kind == ContentKind::local) return true;
  for (const auto& pattern : g.context.remote_url_patterns)
    if (glob_matches(pattern, site.url)) return true;
  return false;
}

bool table_fits(const std::map<std::string, std::vector<OperationGrant>, std::less<>>& table,
                std::string_view command, const CallSite& site) {
  auto it = table.find(command);
  if (it == table.end()) return false;
  for (const auto& g : it->second)
    if (grant_fits(g, site)) return true;
  return false;
}

}  // namespace

Result<LabelPattern> LabelPattern::parse(std::string_view text) {
  if (text.empty()) return Error{"empty window pattern"};
  for (char c : text)
    if (!is_label_char(c) && c != '*' && c != '?')
      return Error{"invalid character in window pattern `" + std::string(text) + "`"};
  return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const {
  return glob_matches(text_, label);
}

// Iterative glob with single backtracking point: linear in practice, no recursion.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool GrantTable::allows(std::string_view command, const CallSite& site) const {
  if (table_fits(denied, command, site)) return false;
  return table_fits(allowed, command, site);
}

}  // namespace tessmaren::shell
