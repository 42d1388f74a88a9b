// An HTTP server's answer: the status line, the header lines with relocations, and the
// body up to the close.
#include <string>

#include "fuzz_support.h"
#include "net/http_client.h"
#include "support/fake_clock.h"
#include "support/memory_network.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(ps::fuzz::asText(data, size));
    ps::test::MemoryNetwork network;
    network.addHost("web.test", "10.0.0.1");
    network.addHost("other.test", "10.0.0.2");
    for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
        for (int port : {80, 8080}) {
            network.listen(address, port,
                           {[&](ps::test::MemoryPeer& p) { p.send(answer), p.close(); }, {}});
        }
    }
    ps::test::FakeClock clock;
    ps::HttpClient client(network, clock);
    ps::HttpRequest request;
    request.url = "http://user:secret@web.test/~cddb/cddb.cgi";
    request.body = "cmd=sites&hello=a+b+c+d&proto=4\r\n";
    const ps::HttpResponse response =
        client.request(request, {[&clock] { clock.advance(1000); }, {}, {}, {}});
    (void)response.failed();
    return 0;
}
