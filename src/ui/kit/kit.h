#pragma once

// Everything a view needs from the kit.
#include "appearance.h"
#include "bands.h"
#include "base_view.h"
#include "busy_cursor.h"
#include "factories.h"
#include "long_work.h"
#include "modal_form.h"
#include "placement.h"
#include "prompts.h"
#include "style/palette.h"
#include "tmu_application.h"
