#pragma once

// Makes the engine's components known to the reader of stored window definitions: the
// wave-in capture component, the peak detector and the multimedia timer component. A program
// calls it once before it makes its first window; calling it again changes nothing.
void RegisterEngineClasses();
