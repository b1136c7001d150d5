#pragma once
// Shared pieces of the KLADR tests: the setting "KLADRPath" pointed at a
// test value, and a private copy of the classifier the build made from the
// committed extract of region 01.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "shell/kladr/DataModeKLADR.h"
#include "shell/kladr/KladrCodes.h"

// Sets "KLADRPath" for the life of the object.
class ScopedKladrPath {
public:
    explicit ScopedKladrPath(const QString& value)
    {
        SetKLADRPathReader([value] { return value; });
    }
    ~ScopedKladrPath() { SetKLADRPathReader({}); }
};

// A data module over a copy of the built classifier (region 01, Adygea).
struct AdygeaKladr {
    QTemporaryDir dir;
    ScopedKladrPath noSetting{QString()};
    QStringList errors;
    std::unique_ptr<Tdmk> kladr;

    AdygeaKladr()
    {
        const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/KLADR.mdb");
        EXPECT_TRUE(QFile::copy(built, dir.filePath(QStringLiteral("KLADR.mdb")))) << built.toStdString();
        kladr = std::make_unique<Tdmk>([this](const QString& e) { errors << e; }, dir.path());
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
