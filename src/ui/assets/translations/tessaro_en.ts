<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>tessaro</name>
    <message>
        <source>Free</source>
        <translation>Free</translation>
    </message>
    <message>
        <source>Tessaro team, tel. 555-0100</source>
        <translation>Tessaro team, tel. 555-0100</translation>
    </message>
    <message>
        <source>Thanks to everyone who tested Tessaro, sent in firmware notes and reported bugs.</source>
        <translation>Thanks to everyone who tested Tessaro, sent in firmware notes and reported bugs.</translation>
    </message>
    <message>
        <source>Unknow Flash-header!</source>
        <translation>Unknown flash header!</translation>
    </message>
    <message>
        <source>Bad PPM File!</source>
        <translation>Bad PPM File!</translation>
    </message>
    <message>
        <source>First Sections TEXT not found</source>
        <translation>First section TEXT not found</translation>
    </message>
    <message>
        <source>Sections ANIM not found</source>
        <translation>Section ANIM not found</translation>
    </message>
    <message>
        <source>Не найдена подсекция COMM в секции ANIM!</source>
        <translation>Sub-section COMM not found in section ANIM!</translation>
    </message>
    <message>
        <source>Something wrong&quot;s happened :-(  i:=%1</source>
        <translation>Something went wrong :-( i:=%1</translation>
    </message>
    <message>
        <source>Bad file</source>
        <translation>Bad file</translation>
    </message>
    <message>
        <source>No free space in PPM!</source>
        <translation>No free space in PPM!</translation>
    </message>
    <message>
        <source>The .bin file is empty</source>
        <translation>The .bin file is empty</translation>
    </message>
    <message>
        <source>The flash header is too short to hold the record count</source>
        <translation>The flash header is too short to hold the record count</translation>
    </message>
    <message>
        <source>No such resource row</source>
        <translation>No such resource row</translation>
    </message>
    <message>
        <source>Stream read error</source>
        <translation>Stream read error</translation>
    </message>
    <message>
        <source>Another command is still running</source>
        <translation>Another command is still running</translation>
    </message>
    <message>
        <source>The edit cannot be taken back: the open file has changed since</source>
        <translation>The edit cannot be taken back: the open file has changed since</translation>
    </message>
    <message>
        <source>The ANIM chunk is too short to rebuild</source>
        <translation>The ANIM chunk is too short to rebuild</translation>
    </message>
    <message>
        <source>The rebuilt ANIM chunk would exceed 4 GiB</source>
        <translation>The rebuilt ANIM chunk would exceed 4 GiB</translation>
    </message>
    <message>
        <source>The resource table belongs to another chunk</source>
        <translation>The resource table belongs to another chunk</translation>
    </message>
    <message>
        <source>Unknown picture format</source>
        <translation>Unknown picture format</translation>
    </message>
    <message>
        <source>Unknown GIF error</source>
        <translation>Unknown GIF error</translation>
    </message>
    <message>
        <source>Cannot create the PNG reader</source>
        <translation>Cannot create the PNG reader</translation>
    </message>
    <message>
        <source>Sorry, arithmetic coding is not supported</source>
        <translation>Sorry, arithmetic coding is not supported</translation>
    </message>
    <message>
        <source>No such chunk or sub-section</source>
        <translation>No such chunk or sub-section</translation>
    </message>
    <message>
        <source>The .bin file is too large for a sub-section</source>
        <translation>The .bin file is too large for a sub-section</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>The JFIF header can be put in front of it, which leaves the picture as it is and makes the list and the phone take it for a picture.</source>
        <translation>The JFIF header can be put in front of it, which leaves the picture as it is and makes the list and the phone take it for a picture.</translation>
    </message>
    <message>
        <source>The JFIF header can be put in front of them, which leaves the pictures as they are and makes the list and the phone take them for pictures.</source>
        <translation>The JFIF header can be put in front of them, which leaves the pictures as they are and makes the list and the phone take them for pictures.</translation>
    </message>
    <message>
        <source>add the JFIF header</source>
        <translation>add the JFIF header</translation>
    </message>
    <message>
        <source>keep as it is</source>
        <translation>keep as it is</translation>
    </message>
    <message>
        <source>Post Programmable Memory (*.ppm)|*.ppm*|All files (*.*)|*.*</source>
        <translation>Post Programmable Memory (*.ppm)|*.ppm*|All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>Bin files (*.bin)|*.bin;All files|(*.*)|*.*</source>
        <translation>Bin files (*.bin)|*.bin;All files|(*.*)|*.*</translation>
    </message>
    <message>
        <source>Graph files (*.bmp;*.gif;*.jpg;*.png;*.m3g;*.nif)|*.bmp;*.gif;*.jpg;*.png;*.m3g;*.nif;All files|(*.*)|*.*</source>
        <translation>Graph files (*.bmp;*.gif;*.jpg;*.png;*.m3g;*.nif)|*.bmp;*.gif;*.jpg;*.png;*.m3g;*.nif;All files|(*.*)|*.*</translation>
    </message>
    <message>
        <source>Graph files (*.gif;*.jpg;*.png;*.m3g;*.nif)|*.gif;*.jpg;*.png;*.m3g;*.nif;All files|(*.*)|*.*</source>
        <translation>Graph files (*.gif;*.jpg;*.png;*.m3g;*.nif)|*.gif;*.jpg;*.png;*.m3g;*.nif;All files|(*.*)|*.*</translation>
    </message>
    <message>
        <source>检查</source>
        <translation>Inspect</translation>
    </message>
    <message>
        <source>检查器</source>
        <translation>Inspector</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>The translation cannot be loaded.</source>
        <translation>The translation cannot be loaded.</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>工具栏</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>打开 PPM</source>
        <translation>Open PPM</translation>
    </message>
    <message>
        <source>保存 PPM</source>
        <translation>Save PPM</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>替换资源</source>
        <translation>Replace resource</translation>
    </message>
    <message>
        <source>保存资源</source>
        <translation>Save resource</translation>
    </message>
    <message>
        <source>保存全部资源</source>
        <translation>Save all resources</translation>
    </message>
    <message>
        <source>变化数据</source>
        <translation>Change data</translation>
    </message>
    <message>
        <source>二进制输入</source>
        <translation>Import from .bin</translation>
    </message>
    <message>
        <source>二进制输出</source>
        <translation>Export to .bin</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>补偿</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>资源画廊</source>
        <translation>Resource gallery</translation>
    </message>
    <message>
        <source>资源画廊 (Ctrl+G)</source>
        <translation>Resource gallery (Ctrl+G)</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>语言 / &amp;Language</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>Mod package (*.tmod)|*.tmod</source>
        <translation>Mod package (*.tmod)|*.tmod</translation>
    </message>
    <message>
        <source>Open the ANIM node to list its resources first</source>
        <translation>Open the ANIM node to list its resources first</translation>
    </message>
    <message>
        <source>No resource differs from the file as it was opened: no mod was written.</source>
        <translation>No resource differs from the file as it was opened: no mod was written.</translation>
    </message>
    <message>
        <source>Mod written to %1: %2 replacements, %3 data flags.</source>
        <translation>Mod written to %1: %2 replacements, %3 data flags.</translation>
    </message>
    <message>
        <source>Left out:</source>
        <translation>Left out:</translation>
    </message>
    <message>
        <source>by %1</source>
        <translation>by %1</translation>
    </message>
    <message>
        <source>Made from %1 (CRC %2).</source>
        <translation>Made from %1 (CRC %2).</translation>
    </message>
    <message>
        <source>%1 of %2 changes apply</source>
        <translation>%1 of %2 changes apply</translation>
    </message>
    <message>
        <source> (%1 to resources that differ from the mod&apos;s base)</source>
        <translation> (%1 to resources that differ from the mod&apos;s base)</translation>
    </message>
    <message>
        <source>Numbers not found: %1</source>
        <translation>Numbers not found: %1</translation>
    </message>
    <message>
        <source>Refused:</source>
        <translation>Refused:</translation>
    </message>
    <message>
        <source>Room needed: %1 bytes of %2 free.</source>
        <translation>Room needed: %1 bytes of %2 free.</translation>
    </message>
    <message>
        <source>Nothing was applied.</source>
        <translation>Nothing was applied.</translation>
    </message>
    <message>
        <source>Apply mod</source>
        <translation>Apply mod</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Create mod</source>
        <translation>Create mod</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>Author:</source>
        <translation>Author:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Description:</translation>
    </message>
    <message>
        <source>创建模组…</source>
        <translation>Create mod…</translation>
    </message>
    <message>
        <source>应用模组…</source>
        <translation>Apply mod…</translation>
    </message>
    <message>
        <source>CRC-32</source>
        <translation>CRC-32</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>地区</source>
        <translation>Region</translation>
    </message>
    <message>
        <source>空闲</source>
        <translation>Free</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>节</source>
        <translation>Section</translation>
    </message>
    <message>
        <source>资源</source>
        <translation>Resource</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>The .bin file holds no whole chunk (its length word and its sub-sections must fit its size): a flash file saved with it could not be opened again</source>
        <translation>The .bin file holds no whole chunk (its length word and its sub-sections must fit its size): a flash file saved with it could not be opened again</translation>
    </message>
    <message>
        <source>No free space in PPM! The mod adds %1 bytes to the ANIM chunk; %2 bytes are free.</source>
        <translation>No free space in PPM! The mod adds %1 bytes to the ANIM chunk; %2 bytes are free.</translation>
    </message>
    <message>
        <source>Room needed: none; the ANIM chunk becomes %1 bytes shorter.</source>
        <translation>Room needed: none; the ANIM chunk becomes %1 bytes shorter.</translation>
    </message>
    <message>
        <source>Room needed: none.</source>
        <translation>Room needed: none.</translation>
    </message>
    <message>
        <source>%1 already made in this file.</source>
        <translation>%1 already made in this file.</translation>
    </message>
    <message>
        <source>Nothing to apply: no change of the mod finds a resource to change in this file.</source>
        <translation>Nothing to apply: no change of the mod finds a resource to change in this file.</translation>
    </message>
</context>
<context>
    <name>tessaro::TAboutBox</name>
    <message>
        <source>关于 Tessaro</source>
        <translation>About Tessaro</translation>
    </message>
    <message>
        <source>right-click to copy to clipboard</source>
        <translation>right-click to copy to clipboard</translation>
    </message>
</context>
<context>
    <name>tessaro::TGallery</name>
    <message>
        <source>Tessaro gallery</source>
        <translation>Tessaro gallery</translation>
    </message>
    <message>
        <source>All kinds</source>
        <translation>All kinds</translation>
    </message>
    <message>
        <source>N/P number or size: 1F  100-2000  &gt;4096</source>
        <translation>N/P number or size: 1F  100-2000  &gt;4096</translation>
    </message>
    <message>
        <source>By offset</source>
        <translation>By offset</translation>
    </message>
    <message>
        <source>By number</source>
        <translation>By number</translation>
    </message>
    <message>
        <source>By size</source>
        <translation>By size</translation>
    </message>
    <message>
        <source>Replace from folder…</source>
        <translation>Replace from folder…</translation>
    </message>
    <message>
        <source>Skip unknown files</source>
        <translation>Skip unknown files</translation>
    </message>
    <message>
        <source>Pass over changed files that match no single resource</source>
        <translation>Pass over changed files that match no single resource</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>%1 of %2 resources</source>
        <translation>%1 of %2 resources</translation>
    </message>
    <message>
        <source>Preview %1</source>
        <translation>Preview %1</translation>
    </message>
    <message>
        <source>Decoding…</source>
        <translation>Decoding…</translation>
    </message>
    <message>
        <source>No picture to show</source>
        <translation>No picture to show</translation>
    </message>
    <message>
        <source>Open the ANIM node to list its resources first</source>
        <translation>Open the ANIM node to list its resources first</translation>
    </message>
    <message>
        <source>

Nothing was replaced. Tick &quot;Skip unknown files&quot; to pass over them.</source>
        <translation>

Nothing was replaced. Tick &quot;Skip unknown files&quot; to pass over them.</translation>
    </message>
    <message>
        <source>
Nothing was replaced.</source>
        <translation>
Nothing was replaced.</translation>
    </message>
    <message>
        <source>No file of the folder changed since it was saved.</source>
        <translation>No file of the folder changed since it was saved.</translation>
    </message>
    <message>
        <source>Replaced %1 resources:
</source>
        <translation>Replaced %1 resources:
</translation>
    </message>
    <message>
        <source>

Skipped:
</source>
        <translation>

Skipped:
</translation>
    </message>
</context>
<context>
    <name>tessaro::TGalleryModel</name>
    <message>
        <source>Row %1, N/P %2, %3, %4 x %5, %6 bytes at %7</source>
        <translation>Row %1, N/P %2, %3, %4 x %5, %6 bytes at %7</translation>
    </message>
</context>
<context>
    <name>tessaro::TInspector</name>
    <message>
        <source>Inspector</source>
        <translation>Inspector</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>Hex</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Where</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>Image: %1 bytes, free %2</source>
        <translation>Image: %1 bytes, free %2</translation>
    </message>
    <message>
        <source>Chunk %1 %2, type %3, length %4 (word %5), checksum %6 (%7)</source>
        <translation>Chunk %1 %2, type %3, length %4 (word %5), checksum %6 (%7)</translation>
    </message>
    <message>
        <source>matches</source>
        <translation>matches</translation>
    </message>
    <message>
        <source>should be %1</source>
        <translation>should be %1</translation>
    </message>
    <message>
        <source>Sub-section %1 %2 of chunk %3 %4, head %5, length %6, %7 data bytes at image offset %8</source>
        <translation>Sub-section %1 %2 of chunk %3 %4, head %5, length %6, %7 data bytes at image offset %8</translation>
    </message>
    <message>
        <source>Resource %1, %2, %3 bytes%4</source>
        <translation>Resource %1, %2, %3 bytes%4</translation>
    </message>
    <message>
        <source> (edited, offsets from the resource&apos;s start)</source>
        <translation> (edited, offsets from the resource&apos;s start)</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>No problems</source>
        <translation>No problems</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Type bytes as pairs of hex digits, or a text.</source>
        <translation>Type bytes as pairs of hex digits, or a text.</translation>
    </message>
    <message>
        <source>Not found.</source>
        <translation>Not found.</translation>
    </message>
    <message>
        <source>The imported chunk replaces the resource table and its edits not yet saved.</source>
        <translation>The imported chunk replaces the resource table and its edits not yet saved.</translation>
    </message>
    <message>
        <source>summing…</source>
        <translation>summing…</translation>
    </message>
</context>
<context>
    <name>tessaro::TfrmMain</name>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>Picture %1 x %2</source>
        <translation>Picture %1 x %2</translation>
    </message>
    <message>
        <source>Sections ANIM not selected</source>
        <translation>Section ANIM not selected</translation>
    </message>
    <message>
        <source>Не выбрана секция в дереве</source>
        <translation>No section selected in the tree</translation>
    </message>
    <message>
        <source>All Resource Save in:</source>
        <translation>All resources saved in:</translation>
    </message>
    <message>
        <source>Tree is not selected</source>
        <translation>Nothing selected in the tree</translation>
    </message>
    <message>
        <source>Sections ANIM save in: </source>
        <translation>Section ANIM saved in: </translation>
    </message>
    <message>
        <source>Save changes?</source>
        <translation>Save changes?</translation>
    </message>
</context>
</TS>
