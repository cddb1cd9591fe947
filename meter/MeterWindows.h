#pragma once

class TApplication;

// Makes the meter's windows through the application in the program's order: the main window
// first (it becomes the main form), then the level, correlation and scope windows and the
// dialogs.
void CreateMeterWindows(TApplication &App);
