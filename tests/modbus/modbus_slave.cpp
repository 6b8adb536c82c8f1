// A Modbus RTU slave built on libmodbus, serving the tables of slave_mapping.hpp on the
// serial device named on the command line. Writes "ready" and a newline on standard output
// once the device is open, then answers requests until it is killed.
//
//     modbus_slave <device>
#include <modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "slave_mapping.hpp"

using namespace velmora::test::modbus_slave;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <device>\n", argv[0]);
        return 2;
    }
    modbus_t* ctx = modbus_new_rtu(argv[1], 115200, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, kSlaveId) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_mapping_t* map = modbus_mapping_new(kTableSize, kTableSize, kTableSize, kTableSize);
    if (!map) {
        std::fprintf(stderr, "cannot allocate the tables\n");
        return 1;
    }
    for (int i = 0; i < kTableSize; ++i) {
        map->tab_bits[i] = coil(i) ? 1 : 0;
        map->tab_input_bits[i] = discrete_input(i) ? 1 : 0;
        map->tab_registers[i] = holding_register(i);
        map->tab_input_registers[i] = input_register(i);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        int rc = modbus_receive(ctx, query);
        if (rc > 0) {
            modbus_reply(ctx, query, rc, map);
        } else if (rc < 0 && (errno == EBADF || errno == EIO)) {
            break; // the device went away
        }
        // rc == 0: a request for another slave; other errors: a garbled request. Keep going.
    }
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
