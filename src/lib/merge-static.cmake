# Makes the Windows static library's one object (see windows.cmake):
#   cmake -DLINKER=ld -DNM=nm -DOBJCOPY=objcopy -DPARTS=parts.rsp -DZLIB=libz.a
#         -DGLOBALS=kw_globals.txt -DOUTPUT=knobwright-static.o -P merge-static.cmake
# The parts and the zlib members they need are linked into one object; every global but the
# kw_ calls is then made local. Names the object still refers to stay global: they are the
# system's and the C runtime's, or inline functions of its headers that a linked object
# holds once per use (COMDAT), whose definitions must keep meeting their references.
set(merged ${OUTPUT}.all)
execute_process(COMMAND ${LINKER} -r -o ${merged} @${PARTS} ${ZLIB} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} -u ${merged} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "U [^\n]+" undefined "${undefined}")
list(TRANSFORM undefined REPLACE "^U " "")
file(READ ${GLOBALS} kept)
list(JOIN undefined "\n" undefined)
file(WRITE ${OUTPUT}.globals "${kept}${undefined}\n")
execute_process(COMMAND ${OBJCOPY} --keep-global-symbols=${OUTPUT}.globals ${merged} ${OUTPUT}
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${merged} ${OUTPUT}.globals)
