#include "objects.h"

#include <algorithm>
#include <set>
#include <string>

namespace standin {
namespace {

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += digits[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

HRESULT hand_out_value(auto value, auto* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

std::map<std::string, long>& live_objects() {
  static std::map<std::string, long> counts;
  return counts;
}

HRESULT hand_out_string(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = co_string(text);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT hand_out_bool(bool value, BOOL* out) {
  return hand_out_value(value ? TRUE : FALSE, out);
}

bool refused(const char* what) {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    wchar_t text[1024] = {};
    DWORD length = GetEnvironmentVariableW(L"TESSMAREN_STANDIN_REFUSE", text, 1024);
    std::string list = length > 0 && length < 1024 ? utf8(text) : std::string();
    for (std::size_t start = 0; start < list.size();) {
      std::size_t end = std::min(list.find(',', start), list.size());
      if (end > start) out.insert(list.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  if (!names.contains(what)) return false;
  record({{"event", "refused"}, {"what", what}});
  return true;
}

HRESULT unsupported(const char* method) {
  record({{"event", "unsupported"}, {"method", method}});
  return E_NOTIMPL;
}

Response::Response(IStream* content, int status, std::wstring reason, std::wstring headers)
    : Object("WebResourceResponse"),
      content_(ComRef<IStream>::share(content)),
      status_(status),
      reason_(std::move(reason)),
      headers_(std::move(headers)) {}

Json Response::read() const {
  std::string bytes;
  if (content_) {
    // The engine reads the stream from where it stands to its end.
    char buffer[65536];
    ULONG n = 0;
    while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &n)) && n > 0) bytes.append(buffer, n);
  }
  return {{"status", status_},
          {"reason", utf8(reason_)},
          {"headers", utf8(headers_)},
          {"has_content", static_cast<bool>(content_)},
          {"content_base64", base64(bytes)}};
}

HRESULT Request::put_Uri(LPCWSTR uri) {
  if (uri == nullptr) return E_INVALIDARG;
  uri_ = uri;
  return S_OK;
}

HRESULT Request::put_Method(LPCWSTR method) {
  if (method == nullptr) return E_INVALIDARG;
  method_ = method;
  return S_OK;
}

HRESULT Request::get_Content(IStream** content) {
  return hand_out_value(static_cast<IStream*>(nullptr), content);
}

HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  if (response == nullptr) {
    response_.reset();
    return S_OK;
  }
  // Only a response the environment made can answer a request.
  void* ours = nullptr;
  if (FAILED(response->QueryInterface(Response::iid, &ours)) || ours == nullptr) {
    record({{"event", "foreign_response"}});
    return E_INVALIDARG;
  }
  *response_.put() = static_cast<Response*>(static_cast<ICoreWebView2WebResourceResponse*>(ours));
  return S_OK;
}

HRESULT ResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  return hand_out_value(context_, context);
}

HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) {
  return hand_out_value(id_, id);
}

HRESULT ContentLoadingArgs::get_NavigationId(UINT64* value) {
  return hand_out_value(id_, value);
}

HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  return hand_out_value(status_, status);
}

HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* id) {
  return hand_out_value(id_, id);
}

HRESULT NavigationCompletedArgs::get_HttpStatusCode(int* status) {
  return hand_out_value(http_, status);
}

HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* message) {
  if (message == nullptr) return E_POINTER;
  if (!is_string_) {
    *message = nullptr;
    return E_INVALIDARG;
  }
  return hand_out_string(text_, message);
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  return hand_out_value(kind_, kind);
}

HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** window) {
  return hand_out_value(static_cast<ICoreWebView2*>(nullptr), window);
}

HRESULT PermissionArgs::get_PermissionKind(int* kind) {
  return hand_out_value(kind_, kind);
}

HRESULT PermissionArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* state) {
  return hand_out_value(state_, state);
}

HRESULT CertificateErrorArgs::get_ErrorStatus(int* status) {
  return hand_out_value(status_, status);
}

HRESULT CertificateErrorArgs::get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* action) {
  return hand_out_value(action_, action);
}

HRESULT Settings::put(const char* name, BOOL value) {
  if (refused(("put_" + std::string(name)).c_str())) return E_FAIL;
  values_[name] = value != FALSE;
  record({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
  return S_OK;
}

HRESULT ContextMenuItem::get_CommandId(INT32* value) {
  return hand_out_value(INT32{0}, value);
}

HRESULT ContextMenuItem::get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) {
  return hand_out_value(kind_, value);
}

HRESULT ContextMenuItems::get_Count(UINT32* value) {
  return hand_out_value(static_cast<UINT32>(items_.size()), value);
}

HRESULT ContextMenuItems::GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) {
  if (value != nullptr) *value = nullptr;
  if (index >= items_.size()) return E_INVALIDARG;
  return hand_out(items_[index], value);
}

HRESULT ContextMenuItems::RemoveValueAtIndex(UINT32 index) {
  if (index >= items_.size()) return E_INVALIDARG;
  items_.erase(items_.begin() + index);
  return S_OK;
}

Json ContextMenuItems::names() const {
  Json out = Json::array();
  for (const auto& item : items_) out.push_back(utf8(item->name()));
  return out;
}

HRESULT ContextMenuArgs::get_Location(POINT* value) {
  return hand_out_value(POINT{10, 10}, value);
}

HRESULT AcceleratorKeyArgs::get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) {
  return hand_out_value(kind_, value);
}

HRESULT AcceleratorKeyArgs::get_VirtualKey(UINT* value) {
  return hand_out_value(key_, value);
}

// A repeat count of one, and bit 30 (the key was down before) for a repeat,
// as a key-down message's lParam has them.
HRESULT AcceleratorKeyArgs::get_KeyEventLParam(INT* value) {
  return hand_out_value(static_cast<INT>(1u | (was_down_ ? 1u << 30 : 0u)), value);
}

HRESULT AcceleratorKeyArgs::get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) {
  bool up = kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ||
            kind_ == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  status.RepeatCount = 1;
  status.ScanCode = MapVirtualKeyW(key_, MAPVK_VK_TO_VSC);
  status.WasKeyDown = (was_down_ || up) ? TRUE : FALSE;
  status.IsKeyReleased = up ? TRUE : FALSE;
  return hand_out_value(status, value);
}

}  // namespace standin
