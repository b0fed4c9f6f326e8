#include "xl_guard.h"

#include "prompts.h"

namespace tmu {

namespace {
    // The XLSX reader and writer are linked into every build.
    bool support_available = true;
} // namespace

bool detail::xl_guard(QWidget *parent)
{
    if (support_available)
        return true;
    prompts().error(parent, QStringLiteral("Excel Support Unavailable"),
        QStringLiteral("This installation is missing the component needed for Excel import and "
                       "export.\n\nPlease reinstall the application."));
    return false;
}

void detail::xl_set_support_available(bool available)
{
    support_available = available;
}

} // namespace tmu
