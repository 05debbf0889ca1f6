# quorvan_embed(TARGET SYMBOL FILE): links FILE's bytes into TARGET as
#   extern "C" const unsigned char qv_embed_SYMBOL[], qv_embed_SYMBOL_end[];
# The bytes are assembled in (.incbin), so large fonts cost no compile time;
# the object is rebuilt when the file changes.
function(quorvan_embed target symbol file)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S)
  file(WRITE ${asm}.in
"    .section .rodata
    .global qv_embed_${symbol}
    .global qv_embed_${symbol}_end
    .balign 16
qv_embed_${symbol}:
    .incbin \"${file}\"
qv_embed_${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${asm})
endfunction()
