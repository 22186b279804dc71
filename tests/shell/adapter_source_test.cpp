// The adapters Options offers: only those the capture layer can bind
// (Ethernet type), each with its addresses and its link state.
#include <QTest>

#include "platform/NetworkInterfaces.h"
#include "shell/AdapterSource.h"

using namespace vellox;

class AdapterSourceTest : public QObject {
    Q_OBJECT

  private slots:
    void detailsNameAddressesAndLink() {
        QCOMPARE(AdapterDetails("e1000, 52:54:00:12:34:56", {"192.0.2.2", "fd00::2"}, true),
                 std::string("e1000, 52:54:00:12:34:56; 192.0.2.2, fd00::2; link up"));
        QCOMPARE(AdapterDetails("virtio", {}, false), std::string("virtio; no address; link down"));
    }

    void onlyEthernetAdaptersAreOffered() {
        std::vector<std::string> all;
        QVERIFY(SystemNetworkInterfaces().List(all));
        const auto source = MakeSystemAdapterSource();
        std::vector<std::string> offered;
        source->EnumAdapters(offered);
        for (const std::string& name : offered) {
            QCOMPARE(InterfaceHardwareType(name), 1);
            const std::string text = source->GetAdapterDescription(offered, name);
            QVERIFY2(text.ends_with("; link up") || text.ends_with("; link down"), text.c_str());
        }
        // The loopback interface is there but cannot be captured on.
        QVERIFY(std::find(all.begin(), all.end(), "lo") != all.end());
        QVERIFY(std::find(offered.begin(), offered.end(), "lo") == offered.end());
        QVERIFY(!source->IsValidAdapter("lo"));
        // Its addresses and link are read all the same.
        const std::vector<std::string> loopback = InterfaceAddresses("lo");
        QVERIFY(std::find(loopback.begin(), loopback.end(), "127.0.0.1") != loopback.end());
        QVERIFY(InterfaceLinkUp("lo"));
    }
};

QTEST_MAIN(AdapterSourceTest)
#include "adapter_source_test.moc"
