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
        <source>Copy details</source>
        <translation>复制详细信息</translation>
    </message>
    <message>
        <source>Copy the result and the support log to the clipboard</source>
        <translation>将结果和支持日志复制到剪贴板</translation>
    </message>
    <message>
        <source>Save log...</source>
        <translation>保存日志...</translation>
    </message>
    <message>
        <source>Save the support log to a file</source>
        <translation>将支持日志保存到文件</translation>
    </message>
</context>
</TS>
