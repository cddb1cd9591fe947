#pragma once

// Makes the widget pack's classes known to the reader of stored window definitions.
void RegisterWidgetClasses();
