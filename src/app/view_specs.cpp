#include "view_specs.h"

#include "ui/kit/base_view.h"

namespace tmu {

const std::vector<ViewSpec> &_VIEW_SPECS()
{
    // { "rutas", "Loading processes & TMU…", make_view<RutasVariablesView> }, and so on.
    static const std::vector<ViewSpec> specs = {};
    return specs;
}

} // namespace tmu
