/* Sending a photo from a folder by name, as an exchange opens and sends it. */
#ifndef QUENDA_TEST_PHOTO_SUPPORT_H
#define QUENDA_TEST_PHOTO_SUPPORT_H

#include "photo.h"

namespace qtest {

inline int SendFromFolder(quenda::Channel& ch, const char* folder, const char* name) {
    quenda::PhotoToSend photo;
    const int rc = quenda::OpenPhotoToSend(photo, folder, name);
    return rc != quenda::kPhotoOk ? rc : quenda::SendPhotoFile(ch, photo);
}

}  // namespace qtest

#endif
