#pragma once

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tmu {

class BaseView;
class Document;

// One row of the workspace's view table: key, splash text while it is built, factory.
struct ViewSpec {
    QString key;
    QString progress;
    std::function<BaseView *(QWidget *parent, Document &doc)> make;
};

template <class View> BaseView *make_view(QWidget *parent, Document &doc)
{
    return new View(parent, doc);
}

// The workspace views, in lookup order. Adding a view is one row in view_table.cpp.
const std::vector<ViewSpec> &VIEW_SPECS();

} // namespace tmu
