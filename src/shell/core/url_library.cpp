// The URL library's compiled part, built into this program (its header-only
// form), so both platforms need only its headers.
#include <boost/url/src.hpp>
