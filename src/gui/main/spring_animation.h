// A value animation on the sidebar's spring (0.5 s response, damping 0.85): from `from` to `to`,
// overshooting a little before it settles. Owned by `parent`; not started. Main thread.
#pragma once

class QObject;
class QVariantAnimation;

namespace tolvex {

QVariantAnimation* springAnimation(QObject* parent, double from, double to);

} // namespace tolvex
