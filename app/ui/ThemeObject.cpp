/*
 * Forwards the meter colour lookup to the free function; the ui:: prefix keeps the call from
 * finding this member instead.
 */
#include "app/ui/ThemeObject.h"

#include "app/ui/ControlMath.h"

namespace vellor::ui {

QColor ThemeObject::vuSegmentColor(double ratio) const { return toColor(ui::vuSegmentColor(float(ratio))); }

} // namespace vellor::ui
