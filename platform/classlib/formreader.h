#pragma once

// The reader of stored window definitions.
//
// A definition is a text file of our own format that describes one window and the components
// on it, nested as they sit on the window:
//
//   // A line that starts with two slashes is a comment.
//   object fLevel: TfLevel                  the window: its name and its class
//     Caption = 'SURROUND LEVELS'           a text in single quotes; '' stands for one quote
//     ClientWidth = 649                     a whole number ($ before hexadecimal digits)
//     Color = clSilver                      an identifier: a value of the property's
//                                           enumeration, a named constant, True or False
//     Font.Name = 'Tahoma'                  a property of an object the property holds
//     Font.Style = [fsBold]                 a set of enumeration values
//     OnShow = FormShow                     an event: the window's published method
//     object Image1: TImage                 a component, made by its registered class name
//       Picture = 'level.jpg'               a picture file, relative to this file's folder:
//     end                                   a built-in one first (resources.h), then on disk;
//                                           a bitmap property takes one the same way
//     object rg_Meter: TRadioGroup
//       Items = (                           text lines of a list
//         'Nordic N9'
//         'DIN 45406')
//     end
//     object MMConnector1: TMMConnector
//       Level1 = fLevel.MMLevel1            a component of this window, or Window.Component
//     end                                   of another window, set once that window exists
//   end
//
// One property per line; numbers with a point are floating-point. A control nested in a
// windowed control takes it as its parent. Every component is marked as loading (it fires no
// event) until the whole window has been read; then Loaded runs on every component, the window
// last. Anything the reader cannot read raises EReadError naming the file, line and property.
//
// The window's class publishes one field per component (TClassBuilder::Field), and the reader
// puts each component into its field: a component without a field, a field without a
// component, or a field of another class raise EReadError (a bare TForm reads any definition).
// A reference to a component of another window that is read later is set when that window
// is read; if that window has no such component, the fault is reported against the window
// that holds the reference (Application->HandleException with it as the sender), and the
// other references are set all the same.

#include "platform/classlib/classes.h"

#include <filesystem>
#include <string>
#include <string_view>

class EReadError : public Exception
{
public:
    EReadError(std::string fileName, int line, std::string propertyName, const std::string &reason);

    std::string FileName;
    int Line;
    // The property (or component) the line is about; empty for a line of another kind.
    std::string PropertyName;
};

// Builds Root's components from its definition file and sets Root's and their properties.
void ReadComponentDefinition(TComponent *Root, const std::filesystem::path &FileName);
// The same from a text held in memory; FileName names it in errors and is the folder of its
// pictures.
void ReadComponentText(TComponent *Root, std::string_view Text,
                       const std::filesystem::path &FileName);

// Registers the class library's own component classes for the reader; the reader does it
// itself before it reads, and a library of further components registers its own classes.
void RegisterClassLibraryClasses();
