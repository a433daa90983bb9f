#include "sim/pc/com_port.h"
#include "sim/pc/pc.h"
#include "sim/line/exchange.h"
#include <gmock/gmock.h>
using namespace sim;
TEST(Smoke, At) {
  Exchange ex; Pc pc;
  for (auto hw : {"corvane","halvet"}) {
  Modem& m = pc.Plug(ex.AddSubscriber(hw), hw);
  ComPort p(m.portName);
  printf("%f %s\n", pc.Now(), p.Command("ATI3I7I8").c_str());}
  EXPECT_THAT(pc.ShutDown(), testing::IsEmpty());
}
