#pragma once
// The main window as the page modes see it, for the page tests: the named
// pages, docking shows the page, the module's datasets by name.
#include "shell/app/PageContracts.h"
#include "shell/app/PageModes.h"
#include "shell/data/DataSet.h"
#include "shell/data/Tdm.h"

#include <QWidget>
#include <map>

class PageHost : public PageModeHost {
public:
    PageHost(std::map<QString, DockedPage*> pages, Tdm& module) : pages_(std::move(pages)), module_(module) { }
    DockedPage* page(const QString& name) override { return pages_.count(name) ? pages_[name] : nullptr; }
    void setHeaderText(const QString&) override { }
    void dock(DockedPage& page) override { page.PageWidget()->show(); }
    DataSet* dataSet(const QString& name) override
    {
        for (DataSet* ds : module_.dataSets())
            if (ds->name() == name)
                return ds;
        return nullptr;
    }
    void setCurrentDataSet(DataSet*) override { }
    int typeCost6() override { return 0; }

private:
    std::map<QString, DockedPage*> pages_;
    Tdm& module_;
};
