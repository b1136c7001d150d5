#pragma once
// Temporary folders, a temporary registry and scripted message boxes for the
// tests of the application shell; the program objects built as at start.
#include "platform/Registry.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/app/ProjectBackend.h"
#include "shell/forms/MainWindow.h"
#include "shell/forms/StartUp.h"
#include "shell/forms/formLogin.h"
#include "shell/forms/formProperty.h"
#include "shell/hold/HeldHandles.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("machine"));
        QDir(dir.path()).mkpath(QStringLiteral("user"));
        SetRegistryFolders(dir.filePath(QStringLiteral("machine")), dir.filePath(QStringLiteral("user")));
        // What an earlier test's opens set aside is that test's to tell.
        TakeLogsSetAsideAtOpen();
        SetMessageBoxHandler([this](const QString& text, int flags) {
            messages << text;
            if (!answers.isEmpty())
                return answers.takeFirst();
            return (flags & MB_YESNO) ? IDYES : IDOK;
        });
    }
    void TearDown() override
    {
        objects.reset();
        TakeLogsSetAsideAtOpen();
        SetMessageBoxHandler({});
        SetRegistryFolders({}, {});
    }

    static QString programDir() { return QCoreApplication::applicationDirPath(); }
    static QString templatePath() { return QDir(programDir()).filePath(QStringLiteral("Kadastr.mdb")); }

    // A project copied from the template into the temporary folder.
    QString copyTemplate(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(templatePath(), path));
        QFile(path).setPermissions(QFile(path).permissions() | QFileDevice::WriteOwner);
        {
            // The region of the classifier beside the program.
            QSqlDatabase db = OpenConnection(path, QStringLiteral("region"));
            QSqlQuery(db).exec(QStringLiteral("INSERT INTO ProjectData2 VALUES ('KLADR', '0100000000000')"));
        }
        CloseConnection(QStringLiteral("region"));
        return path;
    }

    // The program objects as created at start (the classifier beside the program).
    void startProgram()
    {
        StartUpOptions options;
        options.programDir = programDir();
        objects = CreateProgramObjects(std::move(options));
        main()->RunDialog = [this](QDialog& dialog) {
            const auto it = scripts.find(&dialog);
            if (it == scripts.end())
                return int(QDialog::Rejected);
            return it->second(dialog);
        };
    }
    TWndMain* main() const { return objects->main.get(); }
    ProjectBackend* backend() const { return objects->backend.get(); }

    // Every showing of the login dialog: types these texts and presses OK up
    // to `presses` times, then gives the dialog's result.
    void scriptLogin(const QString& user, const QString& password, int presses = 1)
    {
        scripts[objects->login] = [=, this](QDialog& dialog) {
            dialog.setResult(QDialog::Rejected);
            dialog.show();
            for (int i = 0; i < presses && dialog.isVisible(); ++i) {
                objects->login->edUser->setText(user);
                objects->login->edPassword->setText(password);
                objects->login->bbOk->click();
            }
            dialog.hide();
            return dialog.result();
        };
    }

    // Every showing of the settings: the kind-6 parcels valued by the
    // specific cost typed, then OK.
    void scriptKind6SpecificCost(const QString& typed)
    {
        scripts[objects->property] = [this, typed](QDialog&) {
            objects->property->show();
            objects->property->rgTypeCost6->button(1)->setChecked(true);
            objects->property->edEnterSCCost6->setText(typed);
            objects->property->bbOk->click();
            return objects->property->result();
        };
    }

    QVariant scalar(const QString& path, const QString& sql)
    {
        QVariant result;
        {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("probe"));
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                result = q.value(0);
        }
        CloseConnection(QStringLiteral("probe"));
        return result;
    }

    QTemporaryDir dir;
    QStringList messages;
    QList<int> answers;
    std::unique_ptr<ProgramObjects> objects;
    std::map<QDialog*, std::function<int(QDialog&)>> scripts;
};
