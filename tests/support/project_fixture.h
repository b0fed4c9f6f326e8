#pragma once

#include "document/document.h"
#include "support/store_access.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tmu::test {

// A project file in its own temporary folder and the store over it: an empty project, or a copy
// of a file from tests/data. Tests lay out records (records()), commit() them as the starting
// file, then drive views, dialogs or the document and look at the store and the bytes on disk.
struct ProjectFile {
    explicit ProjectFile(
        const QString &file_name = QStringLiteral("p.tmu"), const QString &copy_of = QString());

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<DataStore> store;

    DataStore &s() { return *store; }
    // The records to lay out before the case starts (see store_access.h).
    Proyecto &records() { return test::records(*store); }
    // The document over store, as the views and dialogs take it.
    Document &doc();
    // Writes the records prepared so far as the starting file.
    void commit() { test::autosave(*store); }
    QByteArray bytes() const;
    // The records as a fresh strict open of the file reads them.
    Proyecto reread() const;
    // The next autosaves fail: their folder would have to be made under a plain file.
    void break_autosave();
    void mend_autosave() { redirect_autosave(*store, path); }
};

// The document over a store a test prepared by hand. One per store address, kept for the run;
// each call starts its history afresh, so a store made later at the same address finds no steps
// of an earlier one.
Document &doc_of(DataStore &store);

} // namespace tmu::test
