#pragma once

// Pictures of windows for scripts/screenshots: the folder $TARVOLIN_SCREENSHOTS names, else a
// temporary folder that goes with the object, and a window's picture saved there as PNG.

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class Screenshots
{
public:
    Screenshots()
    {
        if (Chosen()) {
            folder_ = std::getenv("TARVOLIN_SCREENSHOTS");
            std::filesystem::create_directories(folder_);
        } else {
            temporary_.emplace("tarvolin-screenshots");
            folder_ = temporary_->path();
        }
    }

    // Whether the run names a folder for the pictures.
    static bool Chosen()
    {
        const char *folder = std::getenv("TARVOLIN_SCREENSHOTS");
        return folder && *folder;
    }

    const std::filesystem::path &Folder() const { return folder_; }

    // The window's picture as it shows now, as Name in the folder; the picture for a look.
    QImage Save(QWidget *Window, const std::string &Name) const
    {
        const QImage image = Window->grab().toImage();
        EXPECT_FALSE(image.isNull()) << Name;
        const std::filesystem::path file = folder_ / Name;
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
        return image;
    }

private:
    std::optional<TempFolder> temporary_;
    std::filesystem::path folder_;
};
