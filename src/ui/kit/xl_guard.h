#pragma once

class QWidget;

namespace tmu {

namespace detail {
    // Whether spreadsheet import and export can run. Every spreadsheet command asks first, before any
    // file dialog; when support is missing it shows "Excel Support Unavailable" over parent and answers
    // false. This build always carries the XLSX reader and writer.
    bool xl_guard(QWidget *parent);

    // Pretends the support is missing (or back); for tests of the refusal path.
    void xl_set_support_available(bool available);
} // namespace detail

} // namespace tmu
