#pragma once

#include <QString>

// The client's two folders, fixed once at start before any other thread runs
// and only read afterwards.
class Folders
{
public:
    static void setAppFolder(const QString& folder);
    static void setAppDataFolder(const QString& folder);
    // Makes the data folder, and any folder above it, when it is missing; the
    // data folder itself is the user's alone. True when it is there afterwards.
    static bool makeAppDataFolder();
    // Makes the folder, and any folder above it, when it is missing; the folder
    // itself ends up the user's alone, one of ours made before with wider
    // rights included. True when it is there afterwards.
    static bool makePrivateFolder(const QString& path);
    // Creates the file empty when it is missing, and leaves it, new or of ours
    // from before, readable and writable by the user alone: for files that
    // others (QSettings) create with the usual rights.
    static void makePrivateFile(const QString& path);

    static QString app_folder;
    static QString app_data_folder;
};
