#pragma once

// Makes the meter controls known to the reader of stored window definitions: the connector,
// the level bar, the level scale and the oscilloscope; and the engine's components they build
// on (RegisterEngineClasses). A program calls it once before it makes its first window;
// calling it again changes nothing.
void RegisterControlClasses();
