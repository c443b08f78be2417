#pragma once
// The About box: the application's name and version and, once a unit has
// answered an identity request, the firmware version it reported.
#include <QString>

class QWidget;

namespace rvq {

// The box's text: each line followed by a line end.
QString aboutText();

// Shows the About box modally over `parent` and returns when it is closed.
void showAboutBox(QWidget* parent);

// Opens the online manual (RVQ_MANUAL_URL) in the default web browser.
void openOnlineManual();

}  // namespace rvq
