// What a CDDB server says: the greeting, the answers to hello, proto and the query, a
// match list, an entry or a site list, over cddbp or as the body of an HTTP answer.
#include <string>

#include "cddb/cddb_client.h"
#include "cddb/cddb_entry.h"
#include "fuzz_support.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/memory_network.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses the transport and the exchange; the rest is the server's.
    const std::uint8_t choice = size > 0 ? data[0] : 0;
    const std::string reply(ps::fuzz::asText(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0));
    const bool http = (choice & 1) != 0;
    const bool sites = (choice & 2) != 0;

    ps::CddbEntryReader reader;
    reader.start(1 + choice % 99, "rock", "0a01b802");
    std::size_t start = 0;
    for (std::size_t end; (end = reply.find('\n', start)) != std::string::npos; start = end + 1) {
        if (reader.line(std::string_view(reply).substr(start, end - start))) {
            break;
        }
    }

    ps::test::MemoryNetwork network;
    network.addHost("cddb.test", "10.0.0.1");
    const std::string answer = http ? "HTTP/1.0 200 OK\r\n\r\n" + reply : reply;
    network.listen("10.0.0.1", 80,
                   {[&](ps::test::MemoryPeer& p) { p.send(answer), p.close(); }, {}});
    network.listen("10.0.0.1", 8880,
                   {[&](ps::test::MemoryPeer& p) { p.send(answer), p.close(); }, {}});
    ps::Settings settings;
    settings.CDDBServer = "cddb.test";
    settings.E_MailAdress = "fuzz@example.org";
    settings.CDDBConnectVia = http ? "HTTP" : "TCP/IP";
    ps::test::FakeClock clock;
    ps::TextTable texts;
    ps::CddbDialogView view;
    ps::CddbClient client(settings, network, clock, texts, view);
    const ps::CddbClient::Hooks hooks{[&clock] { clock.advance(1000); }, {}};
    if (sites) {
        (void)client.fetchSites("cddb.test", hooks);
        return 0;
    }
    const ps::CddbDisc disc{0x0a01b802, 2, {150, 18150}, 442};
    const ps::CddbOutcome outcome = client.query(disc, hooks);
    if ((outcome == ps::CddbOutcome::Multiple || outcome == ps::CddbOutcome::Inexact) &&
        !client.matches().empty()) {
        (void)client.readMatch(choice % client.matches().size(), hooks);
    }
    if (const ps::CddbEntry* entry = client.entry()) {
        (void)ps::cddbTextToUtf8(entry->artist);
    }
    return 0;
}
