// The frame's feedback steps: the request that asks for a screenshot first, the screenshot's
// arrival (or 1.5 s without one), which opens the dialog, the send job's answer, the dialog
// itself and what its buttons asked for (a send on a job, the zip saved on a job after the save
// dialog, closing).
//
// Thread-safety: the window thread; the screenshot's encoding, the sending and the saving run
// on jobs with a copy of the form.
#pragma once

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// Asks for the dialog: drops the last screenshot and send error, asks the window for a picture
// of itself and a repaint. Nothing while the dialog is open or a picture is awaited.
void open_feedback(App& app, widgets::Gui& g);

void feedback_steps(App& app, widgets::Gui& g);

}  // namespace sorvik::ui::app
