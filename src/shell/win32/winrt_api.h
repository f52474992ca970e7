// The few Windows Runtime interfaces a toast needs, declared here by hand:
// each lists every method of its published definition in order (a call goes
// through the slot at that position); parameter types of methods never
// called are left opaque. The runtime's functions come from combase.dll at
// run time (notifications.h), so no projection header or import library is used.
#pragma once

#include <windows.h>

#include <unknwn.h>

namespace tessmaren::shell::win32::winrt {

struct HStringHeader;
using HString = HStringHeader*;
using Opaque = void*;

struct Inspectable : IUnknown {
  static constexpr IID iid = {
      0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
  virtual HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HString* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrustLevel(int* level) = 0;
};

// Windows.Data.Xml.Dom.IXmlDocument: only passed on, never called.
struct XmlDocument : Inspectable {
  static constexpr IID iid = {
      0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct XmlDocumentIO : Inspectable {
  static constexpr IID iid = {
      0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HString xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HString xml, Opaque settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(Opaque file, Opaque* operation) = 0;
};

// Windows.UI.Notifications.IToastNotification: only passed on, never called.
struct ToastNotification : Inspectable {};

// Windows.UI.Notifications.IToastNotificationFactory
struct ToastNotificationFactory : Inspectable {
  static constexpr IID iid = {
      0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(XmlDocument* content,
                                                            ToastNotification** toast) = 0;
};

// Windows.UI.Notifications.IToastNotifier
struct ToastNotifier : Inspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(ToastNotification* toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(ToastNotification* toast) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Setting(int* setting) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSchedule(Opaque scheduled) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(Opaque scheduled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(Opaque* list) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct ToastNotificationManagerStatics : Inspectable {
  static constexpr IID iid = {
      0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(ToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HString app_id,
                                                              ToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int type, XmlDocument** content) = 0;
};

inline constexpr const wchar_t* xml_document_class = L"Windows.Data.Xml.Dom.XmlDocument";
inline constexpr const wchar_t* toast_notification_class =
    L"Windows.UI.Notifications.ToastNotification";
inline constexpr const wchar_t* toast_manager_class =
    L"Windows.UI.Notifications.ToastNotificationManager";

}  // namespace tessmaren::shell::win32::winrt
