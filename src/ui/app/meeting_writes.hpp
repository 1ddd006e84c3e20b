// The one place where the window stores what its screens ask to change in a meeting's files.
// The screens hand back jobs::MeetingWrite requests; they are stored one at a time in the order
// asked, each on a job (off the window thread), and the outcome is told: the request's toast
// once stored, with the open meeting read again; on failure an error toast with the reason and a
// line in the log, and the open meeting is left as it is, so what the user typed stays.
//
// Thread-safety: the window thread.
#pragma once

#include "ui/jobs/jobs.hpp"
#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// Queues `write` and starts it when no other write runs.
void request_meeting_write(App& app, jobs::MeetingWrite write);
// Takes the outcome of the running write, if it is there, and starts the next one.
void take_meeting_writes(App& app);
// Whether a write is queued or running (the open meeting is not reloaded from outside meanwhile).
bool meeting_writes_pending(const App& app);

}  // namespace sorvik::ui::app
