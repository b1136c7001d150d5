#pragma once
// The ribbon-level enabling rules and the status-bar texts of the idle pass.
#include <QString>

struct RibbonInputs {
    bool connected = false;
    bool loggedIn = false;
    bool admin = false;
    bool historyOpen = false;
};

struct RibbonEnabling {
    bool saveAs = false, deleteAllParcels = false, compress = false, userChange = false;
    bool properties = false, users = false;
    bool history = false;
    bool pages = false; // every page and export command
};

RibbonEnabling RibbonRules(const RibbonInputs& in);

// "Размер базы данных: N МБ": the size (64 bits) shifted right by 10 bits,
// divided by 1000; below 10 with one decimal, cut ("0,6").
QString DatabaseSizeText(qint64 bytes);

// "N записей".
QString RecordCountText(int count);

// "Версия программы: major.minor (сборка build)" from a version text
// "major.minor.patch[.build]" (the third number is not shown); an unreadable
// text gives "Версия: ".
QString VersionLabelText(const QString& version);
