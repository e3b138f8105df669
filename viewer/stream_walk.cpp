// The stream walk drawn onto the console (the viewer's screen) and onto the
// tall screen (pipe mode, the renders, the whole view).
#include "viewer/stream_walk.h"

#include "viewer/stream_runs_inl.h"
#include "viewer/stream_walk_inl.h"

namespace mview {

template class StreamWalk<Console>;
template class StreamWalk<TallScreen>;

}  // namespace mview
