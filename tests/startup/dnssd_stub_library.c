/* A stand-in for the platform DNS-SD library: exports the 25 names the
 * back-end switch requires, each a stub. Building with OMIT_<name> leaves
 * that one name out. DNSServiceRefSockFD answers 4242 so a test can tell
 * that a slot calls into this library. */
#define STUB_EXPORT __attribute__((visibility("default")))

#ifndef OMIT_DNSServiceRefSockFD
/* Gives fixed answers from plain C functions, each in its own #ifndef, so one source builds both
   the complete library and variants lacking a name. A look-up by name sees no signatures, which is
   why the functions after the first take no arguments and return 0 whatever the real ones do. They
   hold no state and call nothing. A name added to the required list must be added here too, or the
   complete build is rejected as well. */
STUB_EXPORT int DNSServiceRefSockFD(void* ref) {
  (void)ref;
  /* Differs from the 0 of the other stubs and from the -1 of a slot without a back-end. */
  return 4242;
}
#endif
#ifndef OMIT_DNSServiceProcessResult
STUB_EXPORT int DNSServiceProcessResult(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceRefDeallocate
STUB_EXPORT int DNSServiceRefDeallocate(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceEnumerateDomains
STUB_EXPORT int DNSServiceEnumerateDomains(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceRegister
STUB_EXPORT int DNSServiceRegister(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceAddRecord
/* Required by the look-up although the slot checks compare no slot for it. */
STUB_EXPORT int DNSServiceAddRecord(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceUpdateRecord
STUB_EXPORT int DNSServiceUpdateRecord(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceRemoveRecord
STUB_EXPORT int DNSServiceRemoveRecord(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceBrowse
/* Ninth in the look-up order, so a build without it fails midway, after eight names were found. */
STUB_EXPORT int DNSServiceBrowse(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceResolve
STUB_EXPORT int DNSServiceResolve(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceCreateConnection
STUB_EXPORT int DNSServiceCreateConnection(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceRegisterRecord
STUB_EXPORT int DNSServiceRegisterRecord(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceQueryRecord
STUB_EXPORT int DNSServiceQueryRecord(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceReconfirmRecord
STUB_EXPORT int DNSServiceReconfirmRecord(void) { return 0; }
#endif
#ifndef OMIT_DNSServiceConstructFullName
STUB_EXPORT int DNSServiceConstructFullName(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordCreate
/* Sixteenth in the order and the first TXTRecord name. */
STUB_EXPORT int TXTRecordCreate(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordDeallocate
STUB_EXPORT int TXTRecordDeallocate(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordSetValue
STUB_EXPORT int TXTRecordSetValue(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordRemoveValue
STUB_EXPORT int TXTRecordRemoveValue(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordGetLength
STUB_EXPORT int TXTRecordGetLength(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordGetBytesPtr
STUB_EXPORT int TXTRecordGetBytesPtr(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordContainsKey
STUB_EXPORT int TXTRecordContainsKey(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordGetValuePtr
STUB_EXPORT int TXTRecordGetValuePtr(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordGetCount
STUB_EXPORT int TXTRecordGetCount(void) { return 0; }
#endif
#ifndef OMIT_TXTRecordGetItemAtIndex
/* Last in the order: without it, 24 look-ups succeed before the library is turned down. */
STUB_EXPORT int TXTRecordGetItemAtIndex(void) { return 0; }
#endif
