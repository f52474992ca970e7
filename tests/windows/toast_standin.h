// What the stand-in toast platform (toast_standin.cpp) and the tests that
// drive it agree on: the variables it reads and the steps it can fail at.
#pragma once

#include <windows.h>

namespace tessmaren::toast_standin {

// Names the file each toast shown is appended to, one line of JSON:
// {"identity": <the notifier's application id>, "xml": <the document's XML>}.
inline constexpr const wchar_t* record_variable = L"TESSMAREN_TOAST_RECORD";
// Names one step below, which then fails with its own result.
inline constexpr const wchar_t* fail_variable = L"TESSMAREN_TOAST_FAIL";

struct FailingStep {
  const wchar_t* name;
  HRESULT result;
};

inline constexpr FailingStep failing_steps[] = {
    // No class is offered at all (DllGetActivationFactory).
    {L"classes", static_cast<HRESULT>(0x80040301)},
    // XmlDocument's ActivateInstance.
    {L"document", static_cast<HRESULT>(0x80040302)},
    // IXmlDocumentIO::LoadXml.
    {L"load", static_cast<HRESULT>(0x80040303)},
    // IToastNotificationFactory::CreateToastNotification.
    {L"toast", static_cast<HRESULT>(0x80040304)},
    // IToastNotificationManagerStatics::CreateToastNotifierWithId.
    {L"notifier", static_cast<HRESULT>(0x80040305)},
    // IToastNotifier::Show.
    {L"show", static_cast<HRESULT>(0x80040306)},
};

}  // namespace tessmaren::toast_standin
