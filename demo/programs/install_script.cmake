# Copies one host script of the demo into the drive folder with its run
# bit set, whatever mode the checkout gave the source. Run with
# -DINPUT=<script> -DOUTPUT_DIR=<folder>; allocates nothing.
file(COPY ${INPUT} DESTINATION ${OUTPUT_DIR}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
