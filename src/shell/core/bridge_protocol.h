// The wire format between the page-side script and the shell, and the texts
// the page gets back: one include for its parts.
#pragma once

#include "shell/core/bridge_limits.h"
#include "shell/core/bridge_replies.h"
#include "shell/core/command_name.h"
#include "shell/core/message_screen.h"
#include "shell/core/page_envelope.h"
#include "shell/core/script_templates.h"
#include "shell/core/utf16_text.h"
