#pragma once

// What the tests ask of the stand-in embedding library. It writes one line per event (engine
// and view created or ended, registrars and channel handlers, fonts reloaded, messages it
// consumed, the first frame with the window's state at that moment) to its event log and,
// when the environment names a report file, to that file.
//
// Read at every engine creation from the environment:
//   VELMORA_STUB_REPORT  file the events are appended to
//   VELMORA_STUB_FAIL    "engine": no engine is created; "view": no view controller
//   VELMORA_STUB_CLOSE   "1": closes the top-level window after the first frame callback ran

#include "platform/win32_embedding/velmora_windows.h"

#ifdef __cplusplus
extern "C" {
#endif

// The events since the last clearing, one per line.
VELMORA_WINDOWS_EXPORT const char* VelmoraStubEvents(void);
VELMORA_WINDOWS_EXPORT void VelmoraStubClearEvents(void);
// The view controller handles this top-level window message itself (0: none).
VELMORA_WINDOWS_EXPORT void VelmoraStubConsumeMessage(UINT message, LRESULT result);
// Delivers a message on a channel of the latest engine; the reply, or "" when none came.
VELMORA_WINDOWS_EXPORT const char* VelmoraStubSendMessage(const char* channel, const char* message);

#ifdef __cplusplus
}  // extern "C"
#endif
