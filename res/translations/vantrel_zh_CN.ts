<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>vantrel</name>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Stopped while erasing</source>
        <translation>擦除时停止</translation>
    </message>
    <message>
        <source>Stopped while programming</source>
        <translation>编程时停止</translation>
    </message>
    <message>
        <source>Stopped while verifying</source>
        <translation>校验时停止</translation>
    </message>
    <message>
        <source>Stopped while starting</source>
        <translation>启动时停止</translation>
    </message>
    <message>
        <source>Passed: %1   Failed: %2</source>
        <translation>通过：%1   失败：%2</translation>
    </message>
    <message>
        <source>Passed: %1   Failed: %2   Last: %3</source>
        <translation>通过：%1   失败：%2   最近：%3</translation>
    </message>
    <message>
        <source>An upgrade is running. Closing now leaves the RX4 in its bootloader; run the upgrade again to finish. Close anyway?</source>
        <translation>正在升级。现在关闭会使 RX4 停留在 bootloader 中；请再次运行升级以完成。仍要关闭吗？</translation>
    </message>
    <message>
        <source>Upgrade every board that connects</source>
        <translation>升级每块连接的板卡</translation>
    </message>
    <message>
        <source>Connect the RX4 in bootloader mode</source>
        <translation>以 bootloader 模式连接 RX4</translation>
    </message>
    <message>
        <source>Press Loader and choose the firmware</source>
        <translation>按“加载”并选择固件</translation>
    </message>
    <message>
        <source>Press Upgrade and wait for the result</source>
        <translation>按“升级”并等待结果</translation>
    </message>
    <message>
        <source>Korvane RX4 upgrade</source>
        <translation>Korvane RX4 升级</translation>
    </message>
    <message>
        <source>Loader</source>
        <translation>加载</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>&amp;About Korvane</source>
        <translation>关于 Korvane(&amp;A)</translation>
    </message>
    <message>
        <source>About Korvane</source>
        <translation>关于 Korvane</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Hex File (*.hex)</source>
        <translation>Hex 文件 (*.hex)</translation>
    </message>
    <message>
        <source>Completed in %1; waiting for the next RX4</source>
        <translation>已完成，用时 %1；正在等待下一个 RX4</translation>
    </message>
    <message>
        <source>Waiting for the RX4 in its bootloader</source>
        <translation>正在等待处于 bootloader 模式的 RX4</translation>
    </message>
    <message>
        <source>Ready: Upgrade writes the file above</source>
        <translation>就绪：“升级”将写入上方的文件</translation>
    </message>
    <message>
        <source>Ready: choose a file with Loader</source>
        <translation>就绪：请用“加载”选择文件</translation>
    </message>
    <message>
        <source>Checking the firmware on the RX4...</source>
        <translation>正在检查 RX4 上的固件...</translation>
    </message>
    <message>
        <source>Erasing...</source>
        <translation>正在擦除...</translation>
    </message>
    <message>
        <source>Programming %1 %, %2 left</source>
        <translation>正在编程 %1 %，剩余 %2</translation>
    </message>
    <message>
        <source>Programming %1 %</source>
        <translation>正在编程 %1 %</translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation>正在校验...</translation>
    </message>
    <message>
        <source>Completed in %1</source>
        <translation>已完成，用时 %1</translation>
    </message>
    <message>
        <source>Hex file loading failed!</source>
        <translation>Hex 文件加载失败！</translation>
    </message>
    <message>
        <source>Load hex error</source>
        <translation>加载 Hex 出错</translation>
    </message>
    <message>
        <source>Programming  failed!</source>
        <translation>编程  失败！</translation>
    </message>
    <message>
        <source>Programming failed!</source>
        <translation>编程失败！</translation>
    </message>
    <message>
        <source>Verification failed!</source>
        <translation>校验失败！</translation>
    </message>
    <message>
        <source>Upgrade error</source>
        <translation>升级出错</translation>
    </message>
    <message>
        <source>Programming completed!</source>
        <translation>编程完成！</translation>
    </message>
    <message>
        <source>Upgrade finished</source>
        <translation>升级结束</translation>
    </message>
    <message>
        <source>already up to date</source>
        <translation>已是最新</translation>
    </message>
    <message>
        <source>Upgrade progress</source>
        <translation>升级进度</translation>
    </message>
    <message>
        <source>Device status</source>
        <translation>设备状态</translation>
    </message>
    <message>
        <source>Loaded firmware file</source>
        <translation>已加载的固件文件</translation>
    </message>
    <message>
        <source>Upgrade phase</source>
        <translation>升级阶段</translation>
    </message>
    <message>
        <source>Boards upgraded</source>
        <translation>已升级的板卡</translation>
    </message>
    <message>
        <source>Choose the firmware file; a file dropped on the window loads the same way</source>
        <translation>选择固件文件；拖放到窗口上的文件也会同样加载</translation>
    </message>
    <message>
        <source>Write the loaded firmware to the RX4</source>
        <translation>将已加载的固件写入 RX4</translation>
    </message>
    <message>
        <source>Load the firmware chosen last time?

%1
chosen %2</source>
        <translation>加载上次选择的固件吗？

%1
选择于 %2</translation>
    </message>
    <message>
        <source>The firmware chosen last time has changed since:

%1
chosen %2, changed %3

Load it anyway?</source>
        <translation>上次选择的固件在此之后已更改：

%1
选择于 %2，更改于 %3

仍要加载吗？</translation>
    </message>
    <message>
        <source>%1 boards failed; the last: %2</source>
        <translation>%1 块板卡失败；最后一块：%2</translation>
    </message>
    <message>
        <source>Board failed: %1</source>
        <translation>板卡失败：%1</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>The next board waits until the failure is acknowledged</source>
        <translation>确认失败之前，下一块板卡将等待</translation>
    </message>
    <message>
        <source>Board failure</source>
        <translation>板卡故障</translation>
    </message>
    <message>
        <source>the device was disconnected before the upgrade began</source>
        <translation>设备在升级开始前被断开</translation>
    </message>
    <message>
        <source>the device was disconnected during the check</source>
        <translation>设备在检查时被断开</translation>
    </message>
    <message>
        <source>the device was disconnected during the erase</source>
        <translation>设备在擦除时被断开</translation>
    </message>
    <message>
        <source>the device was disconnected while programming</source>
        <translation>设备在编程时被断开</translation>
    </message>
    <message>
        <source>the device was disconnected during the verify</source>
        <translation>设备在校验时被断开</translation>
    </message>
    <message>
        <source>the device was disconnected while starting the firmware</source>
        <translation>设备在启动固件时被断开</translation>
    </message>
    <message>
        <source>interrupted before the upgrade began</source>
        <translation>在升级开始前被中断</translation>
    </message>
    <message>
        <source>interrupted during the check: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>在检查时被中断：RX4 停留在 bootloader 中；请再次运行升级以完成</translation>
    </message>
    <message>
        <source>interrupted during the erase: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>在擦除时被中断：RX4 停留在 bootloader 中；请再次运行升级以完成</translation>
    </message>
    <message>
        <source>interrupted while programming: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>在编程时被中断：RX4 停留在 bootloader 中；请再次运行升级以完成</translation>
    </message>
    <message>
        <source>interrupted during the verify: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>在校验时被中断：RX4 停留在 bootloader 中；请再次运行升级以完成</translation>
    </message>
    <message>
        <source>interrupted while starting the firmware: the RX4 stays in its bootloader; run the upgrade again to finish</source>
        <translation>在启动固件时被中断：RX4 停留在 bootloader 中；请再次运行升级以完成</translation>
    </message>
    <message>
        <source>Stopped while checking, after %1</source>
        <translation>检查时停止，用时 %1</translation>
    </message>
    <message>
        <source>Stopped while erasing, after %1</source>
        <translation>擦除时停止，用时 %1</translation>
    </message>
    <message>
        <source>Stopped while starting the firmware</source>
        <translation>启动固件时停止</translation>
    </message>
    <message>
        <source>Stopped while connecting, after %1</source>
        <translation>连接时停止，用时 %1</translation>
    </message>
    <message>
        <source>the run request could not be sent, so the board stays in its bootloader</source>
        <translation>无法发送运行请求，因此板卡停留在 bootloader 中</translation>
    </message>
    <message>
        <source>the device&apos;s CRC is %1, the file&apos;s %2</source>
        <translation>设备的 CRC 为 %1，文件的为 %2</translation>
    </message>
    <message>
        <source>the device answered the %1 request with code %2</source>
        <translation>设备对 %1 请求的应答代码为 %2</translation>
    </message>
    <message>
        <source>programming stalled: no reply within %1; the device answered too late (it took %2 to answer the query)</source>
        <translation>编程停滞：%1 内无应答；设备应答太迟（应答查询用了 %2）</translation>
    </message>
    <message>
        <source>programming stalled: no reply within %1</source>
        <translation>编程停滞：%1 内无应答</translation>
    </message>
    <message>
        <source>no reply to the %1 request within %2; the device answered too late (it took %3 to answer the query)</source>
        <translation>%2 内对 %1 请求无应答；设备应答太迟（应答查询用了 %3）</translation>
    </message>
    <message>
        <source>no reply to the %1 request within %2</source>
        <translation>%2 内对 %1 请求无应答</translation>
    </message>
    <message>
        <source>%1: not accessible</source>
        <translation>%1：无法访问</translation>
    </message>
    <message>
        <source>%1: no such socket</source>
        <translation>%1：没有这个套接字</translation>
    </message>
    <message>
        <source>no bootloader device answered within %1 (%2)</source>
        <translation>%1 内没有 bootloader 设备应答（%2）</translation>
    </message>
    <message>
        <source>%1 is present but not answering: 1 query in %2 went unanswered</source>
        <translation>%1 存在但没有应答：%2 内 1 次查询未获应答</translation>
    </message>
    <message>
        <source>%1 is present but not answering: %2 queries in %3 went unanswered</source>
        <translation>%1 存在但没有应答：%3 内 %2 次查询未获应答</translation>
    </message>
    <message>
        <source>%1 was present but left before it answered (1 query sent)</source>
        <translation>%1 曾经存在，但在应答前消失了（已发送 1 次查询）</translation>
    </message>
    <message>
        <source>%1 was present but left before it answered (%2 queries sent)</source>
        <translation>%1 曾经存在，但在应答前消失了（已发送 %2 次查询）</translation>
    </message>
    <message>
        <source>%1: no data for program flash, so nothing could be verified</source>
        <translation>%1：没有程序闪存的数据，因此无法校验任何内容</translation>
    </message>
    <message>
        <source>install the udev rule 70-korvane-rx4.rules into /etc/udev/rules.d (it comes with &apos;cmake --install&apos;), run &apos;sudo udevadm control --reload &amp;&amp; sudo udevadm trigger&apos;, then replug the device</source>
        <translation>将 udev 规则 70-korvane-rx4.rules 安装到 /etc/udev/rules.d（它随 &apos;cmake --install&apos; 提供），运行 &apos;sudo udevadm control --reload &amp;&amp; sudo udevadm trigger&apos;，然后重新插拔设备</translation>
    </message>
    <message>
        <source>unplug the RX4 and plug it in again to start its firmware</source>
        <translation>拔下 RX4 并重新插入以启动其固件</translation>
    </message>
    <message>
        <source>the device stays in its bootloader: run the upgrade again; add --trace to see the frames</source>
        <translation>设备停留在 bootloader 中：请再次运行升级；加上 --trace 可查看帧</translation>
    </message>
    <message>
        <source>the device stays in its bootloader: run the upgrade again</source>
        <translation>设备停留在 bootloader 中：请再次运行升级</translation>
    </message>
    <message>
        <source>reconnect the device and run the upgrade again</source>
        <translation>重新连接设备并再次运行升级</translation>
    </message>
    <message>
        <source>start a simulated device there with &apos;vantrel simulate --listen %1&apos;, or check the path</source>
        <translation>用 &apos;vantrel simulate --listen %1&apos; 在那里启动一个模拟设备，或检查路径</translation>
    </message>
    <message>
        <source>plug the Korvane RX4 in while it is in its bootloader, or wait longer with --wait SECONDS</source>
        <translation>在 Korvane RX4 处于 bootloader 时插入它，或用 --wait 秒数 等待更久</translation>
    </message>
    <message>
        <source>check that the start word is the device&apos;s (--start-word, VANTREL_START_WORD), or unplug the RX4 and plug it in again in its bootloader; add --trace to see the frames</source>
        <translation>检查起始字是否与设备的一致（--start-word、VANTREL_START_WORD），或拔下 RX4 并在 bootloader 模式下重新插入；加上 --trace 可查看帧</translation>
    </message>
    <message>
        <source>check that the start word is the device&apos;s (--start-word, VANTREL_START_WORD), or unplug the RX4 and plug it in again in its bootloader</source>
        <translation>检查起始字是否与设备的一致（--start-word、VANTREL_START_WORD），或拔下 RX4 并在 bootloader 模式下重新插入</translation>
    </message>
    <message>
        <source>Programmed %1 bytes (%2 records) in %3</source>
        <translation>已编程 %1 字节（%2 条记录），用时 %3</translation>
    </message>
    <message>
        <source>Programmed %1 bytes (%2 records) in %3, %4</source>
        <translation>已编程 %1 字节（%2 条记录），用时 %3，%4</translation>
    </message>
    <message>
        <source>Checked in %1: nothing erased or programmed</source>
        <translation>检查用时 %1：未擦除也未编程任何内容</translation>
    </message>
    <message>
        <source>Stopped while programming at %1 %</source>
        <translation>编程到 %1 % 时停止</translation>
    </message>
    <message>
        <source>Programmed %1 of %2 bytes (%3 of %4 records) in %5</source>
        <translation>已编程 %2 字节中的 %1 字节（%4 条记录中的 %3 条），用时 %5</translation>
    </message>
    <message>
        <source>CRC %1 verified over %2</source>
        <translation>已校验 %2 上的 CRC %1</translation>
    </message>
    <message>
        <source>%1 bytes outside program flash (boot, configuration) are not covered</source>
        <translation>程序闪存以外的 %1 字节（引导区、配置区）未被覆盖</translation>
    </message>
    <message>
        <source>CRC over %1: the device&apos;s %2, the file&apos;s %3</source>
        <translation>%1 上的 CRC：设备的为 %2，文件的为 %3</translation>
    </message>
    <message>
        <source>Unsigned: no trusted key is configured</source>
        <translation>未签名：未配置受信任的密钥</translation>
    </message>
    <message>
        <source>Signed by key %1</source>
        <translation>由密钥 %1 签名</translation>
    </message>
    <message>
        <source>Signed by key %1 (%2)</source>
        <translation>由密钥 %1 签名（%2）</translation>
    </message>
    <message>
        <source>%1: the file is a plain Intel HEX text, not an enciphered firmware file.</source>
        <translation>%1：该文件是未加密的 Intel HEX 文本，而不是加密的固件文件。</translation>
    </message>
    <message>
        <source>Encipher it first: vantrel encrypt %1 -o FIRMWARE.hex</source>
        <translation>请先将其加密：vantrel encrypt %1 -o FIRMWARE.hex</translation>
    </message>
    <message>
        <source>Is the file enciphered with these settings? The seed and the start word come from --seed, --start-word, VANTREL_SEED, VANTREL_START_WORD or the config file.</source>
        <translation>该文件是否以这些设置加密？种子和起始字来自 --seed、--start-word、VANTREL_SEED、VANTREL_START_WORD 或配置文件。</translation>
    </message>
    <message>
        <source>RX4 firmware upgrade</source>
        <translation>RX4 固件升级</translation>
    </message>
    <message>
        <source>RX4 BOOTLOADER</source>
        <translation>RX4 BOOTLOADER</translation>
    </message>
    <message>
        <source>USB bootloader 04D8:003C</source>
        <translation>USB bootloader 04D8:003C</translation>
    </message>
    <message>
        <source>Upgrade tool 1.0</source>
        <translation>升级工具 1.0</translation>
    </message>
    <message>
        <source>Copy details</source>
        <translation>复制详细信息</translation>
    </message>
    <message>
        <source>Copy the result and the support log to the clipboard</source>
        <translation>将结果和支持日志复制到剪贴板</translation>
    </message>
    <message>
        <source>Save log…</source>
        <translation>保存日志…</translation>
    </message>
    <message>
        <source>Save the support log to a file</source>
        <translation>将支持日志保存到文件</translation>
    </message>
</context>
</TS>
