/* What only a stand-in library carries: the export CC_STANDIN_EXPORT, a function of no
 * arguments that returns what the library stands in for. A site's own library of that name
 * has no such export, so a check of a terminal (reqtran --check) can tell which was loaded. */
#ifndef STANDIN_STANDIN_H
#define STANDIN_STANDIN_H

#define CC_STANDIN_EXPORT "cc_standin"

typedef const char* (*cc_standin_fn)(void);

#endif
