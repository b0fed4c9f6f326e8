/*
 * Supplies the table of workspace views, where a row ties a lookup key to a progress message and
 * the factory for its widget. TMUApp takes this table as its default constructor argument, by
 * value, so a window works on its own copy.
 */
#include "view_table.h"

#include "ui/kit/base_view.h"
#include "ui/views/atributos_view.h"
#include "ui/views/calculo_labor_view.h"
#include "ui/views/estandares_parte_view.h"
#include "ui/views/factores_view.h"
#include "ui/views/partes_ruta_view.h"
#include "ui/views/recursos_view.h"
#include "ui/views/rutas_variables_view.h"
#include "ui/views/tabla_resumen_view.h"

namespace tmu {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Rows name make_view without calling it, so filling the table constructs no widget.
const std::vector<ViewSpec> &_VIEW_SPECS()
{
    // { "rutas", "Loading processes & TMU…", make_view<RutasVariablesView> }, and so on.
    static const std::vector<ViewSpec> specs = {
        { QStringLiteral("rutas"), QStringLiteral("Loading processes & TMU…"),
            make_view<RutasVariablesView> },
        { QStringLiteral("recursos"), QStringLiteral("Loading resources…"), make_view<RecursosView> },
        { QStringLiteral("factores"), QStringLiteral("Loading adjustment factors…"),
            make_view<FactoresView> },
        { QStringLiteral("partes"), QStringLiteral("Loading part numbers…"), make_view<PartesRutaView> },
        { QStringLiteral("atributos"), QStringLiteral("Loading attributes…"), make_view<AtributosView> },
        { QStringLiteral("calculo"), QStringLiteral("Preparing labor calculation…"),
            make_view<CalculoLaborView> },
        { QStringLiteral("estandares"), QStringLiteral("Preparing standards table…"),
            make_view<EstandardesParteView> },
        { QStringLiteral("resumen"), QStringLiteral("Preparing summary table…"),
            make_view<TablaResumenView> },
    };
    return specs;
}

} // namespace tmu
