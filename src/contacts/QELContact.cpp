// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELContact.h"

bool QELContactAddress::compare(const QELContactAddress& o) const
{
    // Checked before any field, so two entries whose fields all match still compare unequal when
    // either label is unread.
    if (labelUnread || o.labelUnread)
        return false;
    // countryCode is left out of this chain, so addresses differing only in it compare equal; each
    // optionalEquals also tells absent from present, so an absent postCode never equals an empty
    // one.
    return optionalEquals(deviceLabel, o.deviceLabel) && optionalEquals(country, o.country)
        && optionalEquals(deliveryTypeGeo, o.deliveryTypeGeo)
        && optionalEquals(deliveryTypePhysical, o.deliveryTypePhysical)
        && optionalEquals(extendedAddress, o.extendedAddress)
        && optionalEquals(locality, o.locality) && optionalEquals(location, o.location)
        && optionalEquals(postCode, o.postCode) && optionalEquals(postOfficeBox, o.postOfficeBox)
        && optionalEquals(region, o.region) && optionalEquals(streetAddress, o.streetAddress);
}

bool QELContactEMail::compare(const QELContactEMail& o) const
{
    if (labelUnread || o.labelUnread)
        return false;
    return optionalEquals(deviceLabel, o.deviceLabel)
        && optionalEquals(emailAddress, o.emailAddress) && optionalEquals(isPrefered, o.isPrefered)
        && optionalEquals(locationType, o.locationType);
}

bool QELContactTelephone::compare(const QELContactTelephone& o) const
{
    if (labelUnread || o.labelUnread)
        return false;
    // Flags are compared as stored numbers, so an absent isFax differs from a 0 isFax even though
    // neither marks a fax.
    return optionalEquals(deviceLabel, o.deviceLabel) && optionalEquals(isBBS, o.isBBS)
        && optionalEquals(isCell, o.isCell) && optionalEquals(isFax, o.isFax)
        && optionalEquals(isISDN, o.isISDN) && optionalEquals(isModem, o.isModem)
        && optionalEquals(isPager, o.isPager) && optionalEquals(isPCS, o.isPCS)
        && optionalEquals(isVideo, o.isVideo) && optionalEquals(isVoice, o.isVoice)
        && optionalEquals(isvoiceMailCapable, o.isvoiceMailCapable)
        && optionalEquals(locationType, o.locationType)
        && optionalEquals(telephoneNumber, o.telephoneNumber);
}

bool QELContactNickName::compare(const QELContactNickName& o) const
{
    // A nickname carries no label, so only its text decides; two absent nicknames compare equal.
    return optionalEquals(nickName, o.nickName);
}
