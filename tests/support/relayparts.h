#pragma once

// The main window with the headers of its core parts and groups, for tests
// that reach a group's handlers and state.
#include "ui/app/aboutpanel.h"
#include "ui/app/relay.h"
#include "ui/board/boardpanel.h"
#include "core/board/boardsession.h"
#include "core/board/devicestate.h"
#include "ui/logic/namesgroup.h"
#include "ui/logic/stepgrid.h"
#include "ui/port/portpanel.h"
#include "core/protocol/replystream.h"
#include "ui/status/devicestatus.h"
#include "ui/status/statuswindowhost.h"
#include "ui/terminal/filecommands.h"
#include "ui/terminal/receivepane.h"
#include "ui/terminal/sendpane.h"
#include "core/terminal/trafficcounters.h"
#include "controls.h"
