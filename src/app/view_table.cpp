/*
 * Holds the table that ties each workspace view's key to its progress text and to a function that
 * builds it. The rows store make_view instantiations, so no view is created until a caller invokes
 * a row's factory with a parent and a document. The history row exists only in builds that define
 * TMU_HAVE_TEAM.
 */
#include "view_table.h"

#include "ui/kit/base_view.h"
#include "ui/views/attributes_view.h"
#include "ui/views/factors_view.h"
#include "ui/views/labor_view.h"
#include "ui/views/line_balance_view.h"
#include "ui/views/parts_view.h"
#include "ui/views/processes_view.h"
#include "ui/views/resources_view.h"
#include "ui/views/standards_view.h"
#include "ui/views/summary_view.h"
#ifdef TMU_HAVE_TEAM
#include "ui/views/history_view.h"
#endif

namespace tmu {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Each view's full header is needed above, because make_view constructs the class and
// converts it to BaseView.
const std::vector<ViewSpec> &VIEW_SPECS()
{
    // { "processes", "Loading processes & TMU…", make_view<ProcessesView> }, and so on.
    static const std::vector<ViewSpec> specs = {
        { QStringLiteral("processes"), QStringLiteral("Loading processes & TMU…"), make_view<ProcessesView> },
        { QStringLiteral("resources"), QStringLiteral("Loading resources…"), make_view<ResourcesView> },
        { QStringLiteral("factors"), QStringLiteral("Loading adjustment factors…"), make_view<FactorsView> },
        { QStringLiteral("parts"), QStringLiteral("Loading part numbers…"), make_view<PartsView> },
        { QStringLiteral("attributes"), QStringLiteral("Loading attributes…"), make_view<AttributesView> },
        { QStringLiteral("labor"), QStringLiteral("Preparing labor calculation…"), make_view<LaborView> },
        { QStringLiteral("standards"), QStringLiteral("Preparing standards table…"),
            make_view<StandardsView> },
        { QStringLiteral("summary"), QStringLiteral("Preparing summary table…"), make_view<SummaryView> },
        { QStringLiteral("lines"), QStringLiteral("Preparing line balance…"), make_view<LineBalanceView> },
#ifdef TMU_HAVE_TEAM
        { QStringLiteral("history"), QStringLiteral("Reading the history…"), make_view<HistoryView> },
#endif
    };
    return specs;
}

} // namespace tmu
