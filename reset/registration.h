#pragma once

// Makes Brundle's window known to the class library: its built-in definition and picture, and
// the classes the definition names. Called once before the window is made.
void RegisterBrundleClasses();
