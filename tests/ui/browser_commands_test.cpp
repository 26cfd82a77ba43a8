// What the Browser page's commands work out from what peers sent: which rows
// a filter shows and in which order, the status line's states, what is
// copied, which URL opens, and where a kept window place is shown again.
// No window, no sockets.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <string>

#include "qstring_printer.h"
#include "startup/dns_sd.h"
#include "ui/browser_status.h"
#include "ui/instance_copy.h"
#include "ui/language_captions.h"
#include "ui/list_filter.h"
#include "ui/service_url.h"
#include "ui/window_layout.h"

namespace quorvel {
namespace {

// Builds TXT record data: each string follows a byte with its length, so "rp=ipp/print" is written
// as 12 and then its characters. One byte holds the length, so a string may have at most 255
// bytes.
std::string Txt(std::initializer_list<std::string> strings) {
  std::string bytes;
  for (const std::string& s : strings) {
    bytes += static_cast<char>(s.size());
    bytes += s;
  }
  return bytes;
}

// The addresses keep the order in which they are given, which matters to the cases where the first
// suitable one is chosen. `text` is raw TXT data as Txt() builds it.
InstanceEntry Entry(std::string host, std::uint16_t port, std::vector<std::string> addresses, std::string text = {}) {
  InstanceEntry entry{std::move(host), port, {}, std::move(text)};
  for (std::string& a : addresses) entry.addresses.push_back(HostAddress{std::move(a), 0, {}});
  return entry;
}

// ---- filter and order ----

TEST(ListFilter, MatchesAnyPartWhateverTheLetterCase) {
  const QString row = FilterText({"Drucker im Flur", "_IPP._tcp", "flur-printer.local", "192.168.1.20"});
  struct Case {
    const char* typed;
    bool shown;
  };
  const Case cases[] = {
      {"", true},
      {"drucker", true},
      {"FLUR", true},
      {"_ipp", true},
      {"printer.LOCAL", true},
      {"168.1.2", true},
      {"Straße", false},
      {"flur_", false},
      // Parts are searched one by one: the end of one and the start of the next do not match.
      {"tcpflur", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FilterMatches(row, c.typed), c.shown) << c.typed;
  // Beyond ASCII too.
  EXPECT_TRUE(FilterMatches(FilterText({"Drucker Küche"}), "KÜCHE"));
}

TEST(ListFilter, HidesRowsAndCountsTheShownOnes) {
  QListWidget list;
  for (const char* name : {"Kitchen Printer", "Office printer", "NAS", "printer-basement"}) {
    // Passing the list to the constructor adds the item and makes the list its owner, so nothing
    // here deletes it.
    auto* item = new QListWidgetItem(name, &list);
    // The filter works on text kept under its own role, so a row can be found by more than the
    // caption it shows.
    item->setData(kFilterTextRole, FilterText({name}));
  }
  EXPECT_EQ(ApplyFilter(list, "PRINTER"), 3);
  EXPECT_TRUE(list.item(2)->isHidden());
  EXPECT_EQ(ApplyFilter(list, "nothing like it"), 0);
  // Clearing the filter has to bring back the rows hidden by the calls before, not just count
  // them.
  EXPECT_EQ(ApplyFilter(list, ""), 4);
  for (int row = 0; row < list.count(); ++row) EXPECT_FALSE(list.item(row)->isHidden()) << row;
}

TEST(ListFilter, OrdersByArrivalOrByNameWithNumbersByValue) {
  // The result holds positions in `names`, not the names themselves. By name the order is alpha,
  // Beta, Printer 2, printer 2, printer 10; comparing digit by digit would put "printer 10" ahead
  // of both 2s.
  const QStringList names{"printer 10", "Printer 2", "alpha", "printer 2", "Beta"};
  EXPECT_EQ(ListingOrder(names, SortOrder::kArrival), (std::vector<int>{0, 1, 2, 3, 4}));
  // Equal names (letter case aside) keep their order of arrival.
  EXPECT_EQ(ListingOrder(names, SortOrder::kByName), (std::vector<int>{2, 4, 1, 3, 0}));
  EXPECT_TRUE(ListingOrder({}, SortOrder::kByName).empty());
}

// ---- the status line ----

BrowserFacts Facts(std::uint16_t backEnd, bool answered = false, bool waitedLong = false, int types = 0,
                   int typesShown = 0, const char* pickedType = "", int instances = 0, int instancesShown = 0) {
  BrowserFacts facts;
  facts.backEnd = backEnd;
  facts.answered = answered;
  facts.waitedLong = waitedLong;
  facts.types = types;
  facts.typesShown = typesShown;
  facts.pickedType = pickedType;
  facts.instances = instances;
  facts.instancesShown = instancesShown;
  // An instance that is listed now has been seen. The opposite case, seen but gone again, is set
  // by hand in NoneLeft().
  facts.instancesSeen = instances > 0;
  return facts;
}

BrowserFacts NotListening(const LanguageCaptions& captions) {
  BrowserFacts facts = Facts(kBuiltInStack, false, true);
  // This field carries the finished sentence, not a flag, so the facts must be built with the
  // captions of the language they are shown in.
  facts.notListening = captions.statusNoInterface;
  return facts;
}

BrowserFacts ServiceDown() {
  BrowserFacts facts = Facts(kPlatformLibrary, false, true);
  // Without this flag the same facts, no answer after a long wait, would read "Nothing found after
  // 5 seconds".
  facts.serviceDown = true;
  return facts;
}

BrowserFacts NoneLeft() {
  BrowserFacts facts = Facts(kBuiltInStack, true, false, 3, 3, "_ipp._tcp");
  // No instance is listed, but there was one before. This is what separates "No instance left"
  // from a search that has not found anything yet, where the list says "Searching…".
  facts.instancesSeen = true;
  return facts;
}

// Every state the status line and the empty lists say, in both languages;
// the back-end is the line's tooltip, not part of its text.
TEST(BrowserStatus, SaysWhatIsTrueInBothLanguages) {
  struct Case {
    const char* state;
    // Two sets of facts are needed because the text in NotListening() depends on the language; in
    // the other rows both are the same.
    BrowserFacts english, german;
    const char* status[2];       // English, German
    const char* noInstances[2];  // what the instance list says while it holds no row
  };
  const LanguageCaptions en = CaptionsFor(false, "Quorvel", kBuiltInStack);
  const LanguageCaptions de = CaptionsFor(true, "Quorvel", kBuiltInStack);
  // A count is written as "2 of 3" only when the filter hides something, and a count of one takes
  // the singular. In "picked, still searching" the two texts differ: the status line counts 0
  // instances while the empty list says that the search goes on.
  const Case cases[] = {
      {"no back-end",
       Facts(kNoBackEnd),
       Facts(kNoBackEnd),
       {"No DNS-SD back-end: nothing is searched", "Kein DNS-SD-Back-End: es wird nicht gesucht"},
       {"No DNS-SD back-end: nothing is searched", "Kein DNS-SD-Back-End: es wird nicht gesucht"}},
      {"searching", Facts(kBuiltInStack), Facts(kBuiltInStack), {"Searching…", "Suche…"}, {"Searching…", "Suche…"}},
      {"nothing found",
       Facts(kPlatformLibrary, false, true),
       Facts(kPlatformLibrary, false, true),
       {"Nothing found after 5 seconds", "Nach 5 Sekunden nichts gefunden"},
       {"Nothing found after 5 seconds", "Nach 5 Sekunden nichts gefunden"}},
      {"not listening",
       NotListening(en),
       NotListening(de),
       {"Not listening: no network interface can carry multicast",
        "Kein Empfang: keine Netzwerkschnittstelle kann Multicast tragen"},
       {"Not listening: no network interface can carry multicast",
        "Kein Empfang: keine Netzwerkschnittstelle kann Multicast tragen"}},
      {"service down",
       ServiceDown(),
       ServiceDown(),
       {"The system's DNS-SD service does not answer", "Der DNS-SD-Dienst des Systems antwortet nicht"},
       {"The system's DNS-SD service does not answer", "Der DNS-SD-Dienst des Systems antwortet nicht"}},
      {"types, none picked",
       Facts(kBuiltInStack, true, true, 1, 1),
       Facts(kBuiltInStack, true, true, 1, 1),
       {"1 service type", "1 Diensttyp"},
       {"Pick a service type above", "Oben einen Diensttyp wählen"}},
      {"instances",
       Facts(kBuiltInStack, true, false, 3, 3, "_http._tcp", 1, 1),
       Facts(kBuiltInStack, true, false, 3, 3, "_http._tcp", 1, 1),
       {"3 service types · 1 instance of _http._tcp", "3 Diensttypen · 1 Instanz von _http._tcp"},
       {"", ""}},
      {"filtered",
       Facts(kBuiltInStack, true, false, 3, 2, "_ssh._tcp", 12, 4),
       Facts(kBuiltInStack, true, false, 3, 2, "_ssh._tcp", 12, 4),
       {"2 of 3 service types · 4 of 12 instances of _ssh._tcp",
        "2 von 3 Diensttypen · 4 von 12 Instanzen von _ssh._tcp"},
       {"", ""}},
      {"picked, still searching",
       Facts(kBuiltInStack, true, false, 3, 3, "_ssh._tcp"),
       Facts(kBuiltInStack, true, false, 3, 3, "_ssh._tcp"),
       {"3 service types · 0 instances of _ssh._tcp", "3 Diensttypen · 0 Instanzen von _ssh._tcp"},
       {"Searching…", "Suche…"}},
      {"none left",
       NoneLeft(),
       NoneLeft(),
       {"3 service types · No instance left of _ipp._tcp", "3 Diensttypen · Keine Instanz von _ipp._tcp mehr da"},
       {"No instance left of _ipp._tcp", "Keine Instanz von _ipp._tcp mehr da"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusText(c.english, en), c.status[0]) << c.state;
    EXPECT_EQ(StatusText(c.german, de), c.status[1]) << c.state;
    // An empty expectation marks a state in which the instance list has rows, so it has no text to
    // show in their place.
    if (c.noInstances[0][0] != '\0') {
      EXPECT_EQ(NoInstancesText(c.english, en), c.noInstances[0]) << c.state;
      EXPECT_EQ(NoInstancesText(c.german, de), c.noInstances[1]) << c.state;
    }
  }
  // The short line drops the count of service types once a type is picked; with none picked, as in
  // the next check, that count is all it has to say.
  EXPECT_EQ(ShortStatusText(Facts(kBuiltInStack, true, false, 3, 2, "_ssh._tcp", 12, 4), de),
            "4 von 12 Instanzen von _ssh._tcp");
  EXPECT_EQ(ShortStatusText(Facts(kBuiltInStack, true, true, 1, 1), en), "1 service type");
  EXPECT_EQ(BackEndText(Facts(kBuiltInStack), en), "built-in mDNS stack");
  EXPECT_EQ(BackEndText(Facts(kPlatformLibrary), de), "DNS-SD-Dienst des Systems");
  // The numbers passed are the instances in total, those shown, and the service types. They come
  // from the caller: the instance count in these facts is 0 and does not appear in the text.
  EXPECT_EQ(AllServicesStatusText(Facts(kBuiltInStack, true), 1000, 1000, 20, en),
            "1000 instances across 20 service types");
  EXPECT_EQ(AllServicesStatusText(Facts(kBuiltInStack, true), 1000, 3, 20, de),
            "3 von 1000 Instanzen in 20 Diensttypen");
  // With nothing found there is nothing to count, so the line falls back to the same sentence as
  // the ordinary status text.
  EXPECT_EQ(AllServicesStatusText(Facts(kBuiltInStack, false, true), 0, 0, 0, en), "Nothing found after 5 seconds");
}

// Nothing is cut in silence: each limit that leaves something out says how
// much, and a system service that went away says that browsing resumes.
TEST(BrowserStatus, SaysWhatLimitsLeaveOutAndAServiceThatWentAway) {
  BrowserFacts facts = Facts(kPlatformLibrary, true, false, 1, 1, "_http._tcp", 2000, 2000);
  // Each pair names a limit and how many entries fell outside it. The notes follow the counts in
  // this order, after the note about the service, and each limit has its own wording with its
  // maximum.
  facts.leftOut = {{WorkerLimit::kInstancesPerType, 345}, {WorkerLimit::kAddressesPerInstance, 2}};
  facts.serviceAway = true;
  EXPECT_EQ(StatusText(facts, CaptionsFor(false, "Quorvel", kPlatformLibrary)),
            "1 service type · 2000 instances of _http._tcp · avahi-daemon went away; browsing resumes when it is "
            "back · 345 instances not listed (at most 2000 of a type) · 2 addresses not listed (at most 32 of an "
            "instance)");
  facts.serviceAway = false;
  // The limit on operations cuts nothing from the list; its number is told as questions that still
  // wait for the service.
  facts.leftOut = {{WorkerLimit::kServiceTypes, 12}, {WorkerLimit::kOperations, 7}};
  EXPECT_EQ(StatusText(facts, CaptionsFor(true, "Quorvel", kPlatformLibrary)),
            "1 Diensttyp · 2000 Instanzen von _http._tcp · 12 Diensttypen nicht gelistet (höchstens 500) · 7 "
            "Anfragen warten auf den DNS-SD-Dienst");
  // Also where the line is short, and on the All services page.
  EXPECT_EQ(ShortStatusText(facts, CaptionsFor(false, "Quorvel", kPlatformLibrary)),
            "2000 instances of _http._tcp · 12 service types not listed (at most 500) · 7 questions wait for the "
            "DNS-SD service");
  EXPECT_EQ(AllServicesStatusText(facts, 2000, 2000, 1, CaptionsFor(false, "Quorvel", kPlatformLibrary)),
            "2000 instances across 1 service type · 12 service types not listed (at most 500) · 7 questions wait "
            "for the DNS-SD service");
}

// ---- copying ----

TEST(InstanceCopy, AddressAndHostPortPreferIPv4AndBracketIPv6) {
  struct Case {
    InstanceEntry entry;
    const char* address;
    const char* hostPort;
  };
  // The address to copy is the first IPv4 one, even when an IPv6 address comes before it. Host and
  // port use the host name if there is one and that address otherwise, with brackets around IPv6
  // so that its colons stay apart from the port's. With neither name nor address the result is
  // empty, not ":80".
  const Case cases[] = {
      {Entry("nas.local", 445, {"fe80::1", "192.168.1.5"}), "192.168.1.5", "nas.local:445"},
      {Entry("", 22, {"2001:db8::7"}), "2001:db8::7", "[2001:db8::7]:22"},
      {Entry("", 22, {"10.0.0.1", "10.0.0.2"}), "10.0.0.1", "10.0.0.1:22"},
      {Entry("printer.local", 631, {}), "", "printer.local:631"},
      {Entry("", 80, {}), "", ""},
      // What a peer sends is escaped, never copied raw into a terminal.
      {Entry("evil\x1b[2J.local", 80, {}), "", "evil\\x1B[2J.local:80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressToCopy(c.entry), c.address) << c.hostPort;
    EXPECT_EQ(HostPortToCopy(c.entry), c.hostPort) << c.address;
  }
}

TEST(InstanceCopy, JsonHasTheShapeOfTheListOutput) {
  // The quotes in the name check the escaping, and the TXT string "x" is a key without a value.
  const TFoundInstance instance("Office \"LaserJet\"",
                                Entry("lj.local", 631, {"192.168.1.9"}, Txt({"rp=ipp/print", "x"})));
  const QString json = JsonToCopy(instance);
  // What is copied must be the same text, byte for byte, as InstanceJson() gives for this name and
  // entry.
  EXPECT_EQ(json.toStdString(), InstanceJson("Office \"LaserJet\"", instance.FEntry));
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
  // After a parse error the document is empty and each check below would fail for the wrong
  // reason, so the test stops here.
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
  const QJsonObject o = doc.object();
  EXPECT_EQ(o["name"].toString(), "Office \"LaserJet\"");
  EXPECT_EQ(o["host"].toString(), "lj.local");
  EXPECT_EQ(o["port"].toInt(), 631);
  EXPECT_EQ(o["addresses"].toArray().at(0).toObject()["address"].toString(), "192.168.1.9");
  // The string without a value counts as an entry of its own.
  EXPECT_EQ(o["txt"].toArray().size(), 2);
}

// ---- opening ----

TEST(ServiceUrl, KnownTypesOpenAtHostPortAndPath) {
  struct Case {
    const char* type;
    InstanceEntry entry;
    const char* url;  // nullptr: nothing opens
  };
  // Web types always get a path, at least "/", while ssh, sftp, smb and vnc get none and ignore a
  // TXT path. The printing types read "rp", the others "path"; types and keys match in any letter
  // case, and the first of two equal keys wins. Fallback addresses prefer IPv4 and leave out fe80
  // ones, which mean nothing without an interface. Port 0 opens nothing. Leading slashes shrink to
  // one, and characters such as ? # : @ are encoded so that they stay part of the path.
  const Case cases[] = {
      {"_http._tcp", Entry("web.local", 8080, {"10.0.0.1"}, Txt({"path=/admin/index.html"})),
       "http://web.local:8080/admin/index.html"},
      {"_HTTP._TCP", Entry("web.local", 80, {}), "http://web.local:80/"},
      {"_https._tcp", Entry("web.local", 443, {}, Txt({"path=status page"})), "https://web.local:443/status%20page"},
      {"_ipp._tcp", Entry("lj.local", 631, {}, Txt({"rp=ipp/print"})), "ipp://lj.local:631/ipp/print"},
      {"_ipps._tcp", Entry("lj.local", 631, {}, Txt({"RP=printers/a"})), "ipps://lj.local:631/printers/a"},
      {"_ssh._tcp", Entry("box.local", 22, {}, Txt({"path=/ignored"})), "ssh://box.local:22"},
      {"_sftp-ssh._tcp", Entry("box.local", 22, {}), "sftp://box.local:22"},
      {"_smb._tcp", Entry("nas.local", 445, {}), "smb://nas.local:445"},
      {"_ftp._tcp", Entry("ftp.local", 21, {}, Txt({"path=pub"})), "ftp://ftp.local:21/pub"},
      {"_rfb._tcp", Entry("desk.local", 5900, {}), "vnc://desk.local:5900"},
      // A host name that is not plain ASCII: its address instead.
      {"_http._tcp", Entry("Küche.local", 80, {"fe80::2", "192.168.1.7"}), "http://192.168.1.7:80/"},
      {"_http._tcp", Entry("bad host.local", 80, {"fe80::2", "2001:db8::5"}), "http://[2001:db8::5]:80/"},
      {"_http._tcp", Entry("bad host.local", 80, {"fe80::2"}), nullptr},  // link-local only
      {"_http._tcp", Entry("web.local", 0, {}), nullptr},
      {"_printer._tcp", Entry("lpd.local", 515, {}), nullptr},
      {"_workstation._tcp", Entry("pc.local", 9, {}), nullptr},
      // Hostile TXT paths stay a path on the instance's own host.
      {"_http._tcp", Entry("web.local", 80, {}, Txt({"path=javascript:alert(1)"})),
       "http://web.local:80/javascript%3Aalert%281%29"},
      {"_http._tcp", Entry("web.local", 80, {}, Txt({"path=//evil.example/x"})), "http://web.local:80/evil.example/x"},
      {"_http._tcp", Entry("web.local", 80, {}, Txt({"path=/a?b=c#d"})), "http://web.local:80/a%3Fb%3Dc%23d"},
      {"_http._tcp", Entry("web.local", 80, {}, Txt({"path=/a\r\nSet-Cookie: x"})),
       "http://web.local:80/a%0D%0ASet-Cookie%3A%20x"},
      {"_http._tcp", Entry("web.local", 80, {}, Txt({"path=/@evil.example"})), "http://web.local:80/%40evil.example"},
      {"_http._tcp", Entry("web.local", 80, {}, Txt({"path=/../../etc"})), "http://web.local:80/../../etc"},
      {"_http._tcp", Entry("web.local", 80, {}, Txt({"path"})), "http://web.local:80/"},  // no value
      {"_http._tcp", Entry("web.local", 80, {}, Txt({"path=/first", "path=/second"})), "http://web.local:80/first"},
      // A host that would carry a user or another port is no plain host name.
      {"_http._tcp", Entry("user@evil.example", 80, {"10.0.0.3"}), "http://10.0.0.3:80/"},
      {"_http._tcp", Entry("evil.example:8080", 80, {"10.0.0.3"}), "http://10.0.0.3:80/"},
  };
  for (const Case& c : cases) {
    const std::optional<QUrl> url = ServiceUrl(c.type, c.entry);
    if (c.url == nullptr) {
      // The streamed text is evaluated only if the expectation fails, which means that `url` holds
      // a value, so reading it there is valid.
      EXPECT_FALSE(url.has_value()) << c.type << " " << c.entry.host << " -> " << url->toString().toStdString();
      continue;
    }
    // ASSERT_TRUE leaves the whole test, so the rows after a failing one are not checked. It
    // guards the access to `url` in the next line.
    ASSERT_TRUE(url.has_value()) << c.type << " " << c.entry.host;
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), c.url) << c.type;
  }
}

TEST(ServiceUrl, AFourKilobyteRecordIsReadStringByString) {
  // A TXT string holds at most 255 bytes; a record of many, as the peer may
  // send, is read string by string: the path string itself is bounded.
  const std::string longPath = "path=/" + std::string(249, 'x');
  const auto url = ServiceUrl("_http._tcp", Entry("web.local", 80, {}, Txt({longPath})));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path(), QString::fromStdString("/" + std::string(249, 'x')));
  std::string record;
  // Strings k0 to k9 take 254 bytes each with their length byte and k10 to k15 take 255, which
  // makes 4070. The path adds 8 more, for 4078 in all.
  for (int i = 0; i < 16; ++i) record += Txt({"k" + std::to_string(i) + "=" + std::string(250, 'v')});
  // The path comes last, so the reader finds it only by stepping correctly over the 16 strings
  // before it.
  record += Txt({"path=/p"});
  EXPECT_GT(record.size(), 4000u);
  const auto big = ServiceUrl("_http._tcp", Entry("web.local", 80, {}, record));
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->toString(), "http://web.local:80/p");
}

// ---- the window's place ----

TEST(WindowLayout, AKeptPlaceIsShownOnAScreenThatIsThere) {
  const QRect primary(0, 0, 1280, 1024);
  // This screen starts where the primary one ends, so x values from 1280 on belong to it.
  const QRect right(1280, 0, 1920, 1080);
  const QSize minimum(300, 200);
  struct Case {
    const char* what;
    QRect kept;
    std::vector<QRect> screens;
    QRect expected;
  };
  // A place that sticks out is moved, not cut: 1280 - 640 gives x = 640, and y = -50 becomes 0. A
  // place on no screen is centred on the one that is there: the integer centre of the 1280 x 1024
  // screen is (639, 511), and taking off half the size, 320 and 240, leaves (319, 271). The size
  // is changed only to fit the screen or to reach the minimum. Without a known screen the place
  // stays as it was kept.
  const Case cases[] = {
      {"inside", QRect(100, 100, 640, 480), {primary}, QRect(100, 100, 640, 480)},
      {"on the second screen", QRect(1400, 50, 800, 600), {primary, right}, QRect(1400, 50, 800, 600)},
      {"half off the right edge", QRect(1000, 100, 640, 480), {primary}, QRect(640, 100, 640, 480)},
      {"above the top", QRect(100, -50, 640, 480), {primary}, QRect(100, 0, 640, 480)},
      {"screen unplugged", QRect(4000, 100, 640, 480), {primary}, QRect(319, 271, 640, 480)},
      {"larger than the screen", QRect(0, 0, 3000, 2000), {primary}, QRect(0, 0, 1280, 1024)},
      {"smaller than the window may be", QRect(10, 10, 50, 40), {primary}, QRect(10, 10, 300, 200)},
      {"no screen known", QRect(5, 5, 640, 480), {}, QRect(5, 5, 640, 480)},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceOnScreen(c.kept, c.screens, minimum), c.expected) << c.what;
}

}  // namespace
}  // namespace quorvel
