#pragma once

// Makes everything the meter's windows are built from known to the class library: the
// definitions and pictures built into the program, and the classes of every library the
// definitions name. The program (and a test) calls it once before it makes the first window;
// calling it again changes nothing.
void RegisterMeterClasses();
