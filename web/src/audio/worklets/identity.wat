;; A stand-in for the RNNoise module with the same roles and names: heap growth
;; and block copy are imported, the denoiser "process_frame" copies its input
;; to its output through the block copy. The heap starts near the end of the
;; first page, so the second allocation must grow the memory.
(module
  (import "a" "a" (func $grow (param i32) (result i32)))
  (import "a" "b" (func $copy (param i32 i32 i32)))
  (memory (export "c") 1)
  (global $heap (mut i32) (i32.const 64000))
  (global $initialised (mut i32) (i32.const 0))
  (func (export "d") (global.set $initialised (i32.const 1)))
  (func (export "e") (param i32 i32) (result i32) (i32.const 0))
  (func (export "f") (param i32) (result i32)
    (if (i32.eqz (global.get $initialised)) (then (unreachable)))
    (i32.const 16))
  (func (export "g") (param $size i32) (result i32)
    (local $ptr i32)
    (local.set $ptr (global.get $heap))
    (global.set $heap (i32.add (global.get $heap) (local.get $size)))
    (if (i32.gt_u (global.get $heap) (i32.mul (memory.size) (i32.const 65536)))
      (then (if (i32.eqz (call $grow (global.get $heap))) (then (unreachable)))))
    (local.get $ptr))
  (func (export "h") (param i32))
  (func (export "i") (param i32))
  (func (export "j") (param $state i32) (param $out i32) (param $in i32) (result f32)
    (call $copy (local.get $out) (local.get $in) (i32.const 1920))
    (f32.const 0))
)
