#pragma once
// Shared pieces of the KLADR tests: the setting "KLADRPath" pointed at a
// test value, and a private copy of the classifier the build made from the
// committed extract of region 01.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "platform/Registry.h"
#include "shell/Functions.h"
#include "shell/kladr/DataModeKLADR.h"
#include "shell/kladr/KladrCodes.h"

// The machine registry of the test: "KLADRPath" set to the value, or absent
// when the value is null.
class ScopedKladrPath {
public:
    explicit ScopedKladrPath(const QString& value)
    {
        if (!value.isNull()) {
            QSettings machine(QDir(machine_.path()).filePath(QStringLiteral("NUVA 3.1.conf")), QSettings::IniFormat);
            machine.setValue(QStringLiteral("KLADRPath"), value);
        }
        SetRegistryFolders(machine_.path(), user_.path());
    }
    ~ScopedKladrPath() { SetRegistryFolders({}, {}); }

private:
    QTemporaryDir machine_, user_;
};

// The message boxes shown meanwhile (error boxes only).
class ScopedMessages {
public:
    ScopedMessages()
    {
        SetMessageBoxHandler([this](const QString& text, int flags) {
            EXPECT_EQ(flags, MSG_ERROR) << text.toStdString();
            texts << text;
            return IDOK;
        });
    }
    ~ScopedMessages() { SetMessageBoxHandler({}); }
    QStringList texts;
};

// A data module over a copy of the built classifier (region 01, Adygea).
struct AdygeaKladr {
    QTemporaryDir dir;
    ScopedKladrPath noSetting{QString()};
    ScopedMessages messages;
    std::unique_ptr<Tdmk> kladr;

    AdygeaKladr()
    {
        const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/KLADR.mdb");
        EXPECT_TRUE(QFile::copy(built, dir.filePath(QStringLiteral("KLADR.mdb")))) << built.toStdString();
        kladr = std::make_unique<Tdmk>(dir.path());
    }
};

// The districts and the towns directly under the region of Adygea, by name.
inline QStringList AdygeaLevel2Names()
{
    return {QStringLiteral("Адыгейск г"),         QStringLiteral("Гиагинский р-н"),
            QStringLiteral("Кошехабльский р-н"),  QStringLiteral("Красногвардейский р-н"),
            QStringLiteral("Майкоп г"),           QStringLiteral("Майкопский р-н"),
            QStringLiteral("Тахтамукайский р-н"), QStringLiteral("Теучежский р-н"),
            QStringLiteral("Шовгеновский р-н")};
}
