// picturegen <folder> <window>...: draws the pictures of the named windows into <folder>.

#include "style.h"

#include <QGuiApplication>

#include <iostream>
#include <map>
#include <string>

namespace {

// Every window with pictures, by the name of its global instance.
const std::map<std::string, DrawPictures> windows = {
    {"Form1", DrawForm1Pictures},           {"FrmInfo", DrawFrmInfoPictures},
    {"fLevel", DrawfLevelPictures},         {"fSet_Level", DrawfSet_LevelPictures},
    {"fSound", DrawfSoundPictures},         {"fMenu", DrawfMenuPictures},
    {"Brundle", DrawBrundlePictures},       {"fCorre", DrawfCorrePictures},
    {"fSet_corre", DrawfSet_correPictures}, {"fScope", DrawfScopePictures},
};

} // namespace

int main(int argc, char **argv)
{
    // Exits with 2 before any Qt setup when no folder is given; a folder with no window names
    // draws nothing and returns 0.
    if (argc < 2) {
        std::cerr << "usage: picturegen <folder> <window>...\n";
        return 2;
    }
    // Font and text drawing in the window files need a QGuiApplication to exist.
    QGuiApplication application(argc, argv);
    try {
        const style::PictureFolder folder(argv[1]);
        // Windows are drawn in argument order; an unknown name throws, so the windows before it
        // are already saved and the exit code is 1.
        for (int a = 2; a < argc; ++a) {
            const auto window = windows.find(argv[a]);
            if (window == windows.end())
                throw std::runtime_error(std::string("no pictures for the window ") + argv[a]);
            window->second(folder);
        }
    } catch (const std::exception &e) {
        std::cerr << "picturegen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
